// ModalOptimiser: the trial amplitudes and the parabola fit that picks the best of them.
#include "loop/ModalOptimiser.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::vector<double> ModalOptimiser::Amplitudes(double range, int count) {
    std::vector<double> amplitudes(static_cast<std::size_t>(std::max(count, 1)), 0.0);
    if (count < 2)
        return amplitudes;
    for (int i = 0; i < count; ++i)
        amplitudes[static_cast<std::size_t>(i)] = -range + 2.0 * range * i / (count - 1);
    if (count % 2 == 1)
        amplitudes[static_cast<std::size_t>(count / 2)] = 0.0; // exactly, not within rounding
    return amplitudes;
}

double ModalOptimiser::BestAmplitude(std::span<const double> amplitudes, std::span<const double> metrics) {
    const std::size_t n = std::min(amplitudes.size(), metrics.size());
    if (n == 0)
        return 0.0;
    const auto [low, high] =
        std::minmax_element(amplitudes.begin(), amplitudes.begin() + static_cast<long>(n));
    const auto [worst, best] = std::minmax_element(metrics.begin(), metrics.begin() + static_cast<long>(n));
    const double spread = *best - *worst;

    // The amplitude of the best metric, the one nearest 0 among equals.
    auto bestSample = [&] {
        std::size_t pick = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (metrics[i] > metrics[pick] ||
                (metrics[i] == metrics[pick] && std::abs(amplitudes[i]) < std::abs(amplitudes[pick])))
                pick = i;
        return amplitudes[pick];
    };
    if (!(spread > 1e-12 * std::max(std::abs(*best), std::abs(*worst))))
        return bestSample();
    if (n < 3 || *high == *low)
        return bestSample();

    // Least squares y = c0 + c1 x + c2 x^2, on amplitudes scaled to -1..1 for a well-conditioned fit.
    const double centre = (*high + *low) / 2.0;
    const double half = (*high - *low) / 2.0;
    Eigen::MatrixXd design(static_cast<Eigen::Index>(n), 3);
    Eigen::VectorXd values(static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double x = (amplitudes[i] - centre) / half;
        design.row(static_cast<Eigen::Index>(i)) << 1.0, x, x * x;
        values(static_cast<Eigen::Index>(i)) = (metrics[i] - *worst) / spread;
    }
    const Eigen::Vector3d c = design.colPivHouseholderQr().solve(values);
    // A curvature this small against the metric's spread is a line: no peak inside the range.
    if (!(c(2) < -1e-9))
        return bestSample();
    const double vertex = std::clamp(-c(1) / (2.0 * c(2)), -1.0, 1.0);
    return centre + vertex * half;
}

ModalOptimiser::ModalOptimiser(std::vector<Eigen::VectorXd> modes) : Basis(std::move(modes)) {}

Eigen::VectorXd ModalOptimiser::Trial(const Eigen::VectorXd& u, int mode, double amplitude) const {
    return u + amplitude * Basis[static_cast<std::size_t>(mode)];
}
