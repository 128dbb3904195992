// LoopModelResponse: the surface model's wavefronts read as the loop's sensor and fitted with Zernike terms.
#include "app/LoopModelResponse.h"

#include "app/BenchPublisher.h"
#include "sensing/PupilZernike.h"
#include "surface/SurfaceWorker.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int ModeTerms = 36;

// Squared voltages with every member of group a moved by delta.
std::vector<double> Poked(std::vector<double> u, const std::vector<int>& members, double delta) {
    for (int m : members)
        if (m >= 0 && static_cast<std::size_t>(m) < u.size())
            u[static_cast<std::size_t>(m)] += delta;
    return u;
}

Eigen::VectorXd AsVector(const std::vector<double>& values) {
    Eigen::VectorXd v(static_cast<Eigen::Index>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        v(static_cast<Eigen::Index>(i)) = values[i];
    return v;
}

double Correlation(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
    const Eigen::VectorXd da = a.array() - a.mean();
    const Eigen::VectorXd db = b.array() - b.mean();
    const double norm = da.norm() * db.norm();
    return norm > 0.0 ? da.dot(db) / norm : 0.0;
}

} // namespace

BenchWavefront ModelWavefront(const LoopModelSource& source, std::span<const double> u) {
    SurfaceFrame frame;
    frame.Source = source.Model;
    frame.Analysis = source.Analysis;
    frame.Surface = source.Model->Model->SurfaceOfSquares(u);
    return BenchPublisher::WavefrontOf(frame);
}

Eigen::MatrixXd PredictedInteraction(const LoopModelSource& source,
                                     const std::vector<std::vector<int>>& members, double biasVolts,
                                     double pokeVolts, const SignalOfWavefront& signalOf) {
    const std::size_t actuators = static_cast<std::size_t>(source.Model->Model->Actuators());
    const std::vector<double> bias(actuators, biasVolts * biasVolts);
    const double d = 2.0 * biasVolts * pokeVolts;
    Eigen::MatrixXd matrix;
    for (std::size_t a = 0; a < members.size(); ++a) {
        const std::vector<double> plus = signalOf(ModelWavefront(source, Poked(bias, members[a], d)));
        const std::vector<double> minus = signalOf(ModelWavefront(source, Poked(bias, members[a], -d)));
        if (a == 0)
            matrix.setZero(static_cast<Eigen::Index>(plus.size()), static_cast<Eigen::Index>(members.size()));
        matrix.col(static_cast<Eigen::Index>(a)) = (AsVector(plus) - AsVector(minus)) / (2.0 * d);
    }
    return matrix;
}

Result<LoopModelComparison> CompareInteraction(const Eigen::MatrixXd& measured,
                                               const Eigen::MatrixXd& predicted) {
    if (measured.rows() != predicted.rows() || measured.cols() != predicted.cols())
        return Failure{"the measured matrix is " + std::to_string(measured.rows()) + " x " +
                       std::to_string(measured.cols()) + ", the model's " + std::to_string(predicted.rows()) +
                       " x " + std::to_string(predicted.cols())};
    const double norm = predicted.norm();
    if (!(norm > 0.0))
        return Failure{"the model predicts no response of the sensor to the actuators"};
    LoopModelComparison c;
    c.RelativeDifference = (measured - predicted).norm() / norm;
    c.Scale = (measured.array() * predicted.array()).sum() / (norm * norm);
    for (Eigen::Index a = 0; a < measured.cols(); ++a)
        c.ColumnCorrelation.push_back(Correlation(measured.col(a), predicted.col(a)));
    if (!c.ColumnCorrelation.empty()) {
        const auto worst = std::min_element(c.ColumnCorrelation.begin(), c.ColumnCorrelation.end());
        c.MinimumCorrelation = *worst;
        c.WorstActuator = static_cast<int>(worst - c.ColumnCorrelation.begin());
        std::vector<double> sorted = c.ColumnCorrelation;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                         sorted.end());
        c.MedianCorrelation = sorted[sorted.size() / 2];
    }
    return c;
}

std::vector<double> FitBenchZernike(const BenchWavefront& w, int terms) {
    const double radius = w.PupilDiameter / 2.0;
    std::vector<std::array<double, 2>> where;
    std::vector<double> values;
    for (int r = 0; r < w.Size; ++r)
        for (int col = 0; col < w.Size; ++col) {
            const float value = w.Micrometres[static_cast<std::size_t>(r * w.Size + col)];
            if (std::isnan(value))
                continue;
            const double u = ((col + 0.5 - w.Size / 2.0) * w.Step - w.PupilX) / radius;
            const double v = ((r + 0.5 - w.Size / 2.0) * w.Step - w.PupilY) / radius;
            const bool inside = w.PupilShape == BenchPupilShape::Square
                                    ? std::abs(u) <= 1.0 && std::abs(v) <= 1.0
                                    : u * u + v * v <= 1.0;
            if (inside) {
                where.push_back({u, v});
                values.push_back(value);
            }
        }
    std::vector<double> coefficients(static_cast<std::size_t>(terms) + 1, 0.0);
    if (where.size() < static_cast<std::size_t>(terms))
        return coefficients;
    Eigen::MatrixXd basis(static_cast<Eigen::Index>(where.size()), terms);
    for (std::size_t i = 0; i < where.size(); ++i)
        for (int j = 1; j <= terms; ++j)
            basis(static_cast<Eigen::Index>(i), j - 1) = PupilZernike(j, where[i][0], where[i][1]);
    const Eigen::VectorXd fit = basis.colPivHouseholderQr().solve(AsVector(values));
    for (int j = 1; j <= terms; ++j)
        coefficients[static_cast<std::size_t>(j)] = fit(j - 1);
    return coefficients;
}

double ZernikeSumAt(const std::vector<double>& coefficients, double u, double v) {
    double sum = 0.0;
    for (std::size_t j = 1; j < coefficients.size(); ++j)
        if (coefficients[j] != 0.0)
            sum += coefficients[j] * PupilZernike(static_cast<int>(j), u, v);
    return sum;
}

std::vector<std::vector<double>> ZernikeModes(const LoopModelSource& source,
                                              const std::vector<std::vector<int>>& members,
                                              const std::vector<int>& nolls) {
    // Each actuator's response per V^2 in Zernike terms Z2..Z36 (the model is linear in u).
    const std::size_t actuators = static_cast<std::size_t>(source.Model->Model->Actuators());
    const std::vector<double> zero(actuators, 0.0);
    const std::vector<double> flat = FitBenchZernike(ModelWavefront(source, zero), ModeTerms);
    constexpr double Step = 1e4; // V^2: large enough to be well above rounding in the float grid
    Eigen::MatrixXd response(ModeTerms - 1, static_cast<Eigen::Index>(members.size()));
    for (std::size_t a = 0; a < members.size(); ++a) {
        const std::vector<double> poked =
            FitBenchZernike(ModelWavefront(source, Poked(zero, members[a], Step)), ModeTerms);
        for (int j = 2; j <= ModeTerms; ++j)
            response(j - 2, static_cast<Eigen::Index>(a)) =
                (poked[static_cast<std::size_t>(j)] - flat[static_cast<std::size_t>(j)]) / Step;
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(response, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& sigma = svd.singularValues();
    Eigen::VectorXd inverse = Eigen::VectorXd::Zero(sigma.size());
    for (Eigen::Index k = 0; k < sigma.size(); ++k)
        if (sigma(k) > 0.1 * sigma(0))
            inverse(k) = 1.0 / sigma(k);
    std::vector<std::vector<double>> modes;
    for (int noll : nolls) {
        Eigen::VectorXd target = Eigen::VectorXd::Zero(ModeTerms - 1);
        if (noll >= 2 && noll <= ModeTerms)
            target(noll - 2) = 1.0;
        const Eigen::VectorXd du = svd.matrixV() * inverse.asDiagonal() * svd.matrixU().transpose() * target;
        modes.emplace_back(du.data(), du.data() + du.size());
    }
    return modes;
}
