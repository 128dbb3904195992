// LoopIntegrator: the integrator step and the clamped conversion from V^2 to volts.
#include "loop/LoopIntegrator.h"

#include <algorithm>
#include <cmath>
#include <utility>

LoopIntegrator::LoopIntegrator(Eigen::VectorXd biasSquares, Eigen::VectorXd startSquares)
    : Bias(std::move(biasSquares)), U(std::move(startSquares)) {}

void LoopIntegrator::Step(std::span<const double> correction, double gain, double leak, double limitVolts,
                          std::span<double> volts) {
    const double top = std::max(limitVolts, 0.0) * std::max(limitVolts, 0.0);
    for (Eigen::Index i = 0; i < U.size(); ++i) {
        const double next =
            Bias(i) + (1.0 - leak) * (U(i) - Bias(i)) - gain * correction[static_cast<std::size_t>(i)];
        U(i) = next > 0.0 ? std::min(next, top) : 0.0;
        volts[static_cast<std::size_t>(i)] = Volts(U(i), limitVolts);
    }
}

double LoopIntegrator::Volts(double square, double limitVolts) {
    const double limit = limitVolts > 0.0 ? limitVolts : 0.0;
    // NaN fails the first test and gives 0 V.
    if (!(square > 0.0))
        return 0.0;
    return std::min(std::sqrt(square), limit);
}

void LoopIntegrator::Volts(std::span<const double> squares, double limitVolts, std::span<double> volts) {
    for (std::size_t i = 0; i < squares.size(); ++i)
        volts[i] = Volts(squares[i], limitVolts);
}

std::vector<double> LoopIntegrator::Volts(const Eigen::VectorXd& squares, double limitVolts) {
    std::vector<double> volts(static_cast<std::size_t>(squares.size()));
    Volts(std::span<const double>(squares.data(), volts.size()), limitVolts, volts);
    return volts;
}

Eigen::VectorXd LoopIntegrator::Squares(std::span<const double> volts) {
    Eigen::VectorXd u(static_cast<Eigen::Index>(volts.size()));
    for (std::size_t i = 0; i < volts.size(); ++i)
        u(static_cast<Eigen::Index>(i)) = volts[i] * volts[i];
    return u;
}
