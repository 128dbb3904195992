// SurfaceInverse: the bounded least-squares problem in squared voltages.
#include "surface/SurfaceInverse.h"

#include "surface/BoundedLeastSquares.h"

#include <algorithm>
#include <cmath>

namespace {

// Finds whole voltages for a requested shape by a bounded fit in their squares. The constructor
// prepares the influence matrix and its normal matrix once; Solve takes the pull-up off the
// request, fits, rounds, and then measures the error through Predict. Means are removed on both
// sides of the fit and in the errors, so a constant offset costs nothing.
double RmsAboutMean(const Eigen::VectorXd& v) {
    if (v.size() == 0)
        return 0.0;
    return std::sqrt((v.array() - v.mean()).square().mean());
}

} // namespace

SurfaceInverse::SurfaceInverse(const SurfaceModel& model) : Influence(model.ApertureInfluences()) {
    // Removing each column's mean eliminates the free offset beforehand, so the solver needs no
    // extra unknown for it.
    Centred = Influence.rowwise() - Influence.colwise().mean();
    Normal = Centred.transpose() * Centred;
    const std::vector<double>& pullUp = model.PullUpResponse();
    PullUp = Eigen::Map<const Eigen::VectorXd>(pullUp.data(), static_cast<Eigen::Index>(pullUp.size()));
}

Eigen::VectorXd SurfaceInverse::Predict(const Eigen::VectorXd& voltsSquared) const {
    return Influence * voltsSquared + PullUp;
}

InverseResult SurfaceInverse::Solve(const Eigen::VectorXd& target, int limitVolts) const {
    InverseResult result;
    const Eigen::Index n = Influence.cols();
    result.Volts.assign(static_cast<std::size_t>(n), 0);
    result.RequestedRms = RmsAboutMean(target);
    const double limit = std::max(limitVolts, 0);
    // A request of the wrong length returns zero volts with Converged false and ResidualRms still
    // 0, so the residual alone does not show the failure.
    if (target.size() != Influence.rows())
        return result;
    if (n > 0 && limit > 0.0) {
        // In x = u / limit^2 the bounds are 0..1 and the numbers stay near 1.
        const double scale = limit * limit;
        const Eigen::VectorXd wanted = target - PullUp;
        // Substituting u = scale x puts scale once on this side and twice on the normal matrix.
        // With a limit of 200, x = 0.25 means u = 10000, or 100 V.
        const Eigen::VectorXd f = scale * (Centred.transpose() * (wanted.array() - wanted.mean()).matrix());
        const BoundedSolution s = SolveBoundedLeastSquares(scale * scale * Normal, f);
        result.Converged = s.Converged;
        for (Eigen::Index i = 0; i < n; ++i) {
            // The clamp keeps a slightly negative solver value from becoming NaN under the root.
            const double volts = std::sqrt(std::clamp(s.X[i], 0.0, 1.0)) * limit;
            result.Volts[static_cast<std::size_t>(i)] =
                std::clamp(static_cast<int>(std::lround(volts)), 0, static_cast<int>(limit));
        }
    } else {
        // Without actuators or with a zero limit, all zeros is the only permitted answer, so it
        // counts as converged.
        result.Converged = true;
    }
    Eigen::VectorXd squares(n);
    for (Eigen::Index i = 0; i < n; ++i)
        squares[i] = static_cast<double>(result.Volts[static_cast<std::size_t>(i)]) *
                     result.Volts[static_cast<std::size_t>(i)];
    // Uses the rounded volts, so the residual includes the rounding error.
    result.ResidualRms = RmsAboutMean(Predict(squares) - target);
    return result;
}

InverseResult SurfaceInverse::Solve(const ZernikeFitter& fitter, const ZernikeCoefficients& target,
                                    int limitVolts) const {
    return Solve(fitter.ApertureShape(target), limitVolts);
}
