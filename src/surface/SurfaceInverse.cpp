// SurfaceInverse: the bounded least-squares problem in squared voltages, over the pupil.
#include "surface/SurfaceInverse.h"

#include "surface/BoundedLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The key of the equal weights over the aperture points of Solve(target, limit).
constexpr std::tuple<double, double, double> EqualWeights{-1.0, 0.0, 0.0};
// A request needs a push when a flat sheet leaves more than this part of it...
constexpr double PoorFit = 0.5;
// ... and starting from the bias leaves less than this part of what the flat sheet left.
constexpr double BiasGain = 0.5;
// Cached pupils: each holds an actuators x actuators normal matrix.
constexpr std::size_t CachedPupils = 4;

double WeightedRms(const Eigen::VectorXd& v, const Eigen::VectorXd& weights) {
    if (v.size() == 0 || v.size() != weights.size())
        return 0.0;
    const double mean = weights.dot(v);
    return std::sqrt(std::max(0.0, weights.dot((v.array() - mean).square().matrix())));
}

Eigen::VectorXd Squares(const std::vector<int>& volts, Eigen::Index n) {
    Eigen::VectorXd u = Eigen::VectorXd::Zero(n);
    for (Eigen::Index i = 0; i < n && i < static_cast<Eigen::Index>(volts.size()); ++i)
        u[i] = static_cast<double>(volts[static_cast<std::size_t>(i)]) * volts[static_cast<std::size_t>(i)];
    return u;
}

} // namespace

SurfaceInverse::SurfaceInverse(const SurfaceModel& model)
    : Influence(model.ApertureInfluences()), Towards(model.RangeTowards()), Away(model.RangeAway()) {
    const std::vector<double>& pullUp = model.PullUpResponse();
    PullUp = Eigen::Map<const Eigen::VectorXd>(pullUp.data(), static_cast<Eigen::Index>(pullUp.size()));
    AllOn = Influence.rowwise().sum();
}

Eigen::VectorXd SurfaceInverse::Predict(const Eigen::VectorXd& voltsSquared) const {
    return Influence * voltsSquared + PullUp;
}

double SurfaceInverse::RangeBound(int limitVolts) const {
    const double limit = std::max(limitVolts, 0);
    double bound = limit * limit;
    for (Eigen::Index p = 0; p < AllOn.size(); ++p)
        if (AllOn[p] > 0.0)
            bound = std::min(bound, std::max(0.0, Towards - PullUp[p]) / AllOn[p]);
    return bound;
}

std::shared_ptr<const SurfaceInverse::Weighted> SurfaceInverse::WeightsFor(const PupilSampling* pupil) const {
    const auto key = pupil
                         ? std::make_tuple(pupil->Pupil.Fraction, pupil->Pupil.OffsetX, pupil->Pupil.OffsetY)
                         : EqualWeights;
    std::lock_guard guard(CacheLock);
    auto found = Cache.find(key);
    if (found != Cache.end())
        return found->second;
    if (Cache.size() >= CachedPupils)
        Cache.clear();
    auto w = std::make_shared<Weighted>();
    const Eigen::Index rows = Influence.rows();
    if (pupil && static_cast<Eigen::Index>(pupil->Weights.size()) == rows && pupil->Area > 0.0)
        w->Weights = Eigen::Map<const Eigen::VectorXd>(pupil->Weights.data(), rows) / pupil->Area;
    else
        w->Weights = Eigen::VectorXd::Constant(rows, rows > 0 ? 1.0 / static_cast<double>(rows) : 0.0);
    // Only the points inside the pupil count: G' W G less the weighted means' product.
    std::vector<Eigen::Index> used;
    for (Eigen::Index p = 0; p < rows; ++p)
        if (w->Weights[p] > 0.0)
            used.push_back(p);
    Eigen::MatrixXd scaled(static_cast<Eigen::Index>(used.size()), Influence.cols());
    for (std::size_t i = 0; i < used.size(); ++i)
        scaled.row(static_cast<Eigen::Index>(i)) = std::sqrt(w->Weights[used[i]]) * Influence.row(used[i]);
    w->Mean = Influence.transpose() * w->Weights;
    w->Normal = scaled.transpose() * scaled - w->Mean * w->Mean.transpose();
    Cache.emplace(key, w);
    return w;
}

InverseResult SurfaceInverse::SolveWeighted(const Weighted& w, const Eigen::VectorXd& target,
                                            int limitVolts) const {
    InverseResult result;
    const Eigen::Index n = Influence.cols();
    result.Volts.assign(static_cast<std::size_t>(n), 0);
    const double limit = std::max(limitVolts, 0);
    if (target.size() != Influence.rows())
        return result;
    const Eigen::VectorXd wanted = target - PullUp;
    const Eigen::VectorXd weightedWanted = w.Weights.cwiseProduct(wanted);
    // G' W (d - mean d): the centred right-hand side.
    const Eigen::VectorXd gradient = Influence.transpose() * weightedWanted - w.Mean * w.Weights.dot(wanted);
    // The optimum within 0 <= u_i <= bound; in x = u / bound the bounds are 0..1 and the numbers
    // stay near 1.
    const auto solveWithin = [&](double bound, bool& converged) {
        Eigen::VectorXd u = Eigen::VectorXd::Zero(n);
        if (n == 0 || bound <= 0.0) {
            converged = true;
            return u;
        }
        const BoundedSolution s = SolveBoundedLeastSquares(bound * bound * w.Normal, bound * gradient);
        converged = s.Converged;
        for (Eigen::Index i = 0; i < n; ++i)
            u[i] = std::clamp(s.X[i], 0.0, 1.0) * bound;
        return u;
    };
    const auto residual = [&](const Eigen::VectorXd& u) {
        return WeightedRms(Predict(u) - target, w.Weights);
    };
    const auto peak = [&](const Eigen::VectorXd& u) { return Predict(u).maxCoeff(); };

    bool converged = false;
    Eigen::VectorXd u = solveWithin(limit * limit, converged);
    if (n > 0 && peak(u) > Towards) {
        // Beyond the model's range: either the same shape scaled down until its peak is at the range,
        // or the best shape with every actuator held to the bound that keeps any set of voltages
        // in range, whichever comes closer.
        result.RangeLimited = true;
        const Eigen::VectorXd g = Influence * u;
        double alpha = 1.0;
        for (Eigen::Index p = 0; p < g.size(); ++p)
            if (g[p] > 0.0)
                alpha = std::min(alpha, std::max(0.0, Towards - PullUp[p]) / g[p]);
        const Eigen::VectorXd scaled = alpha * u;
        bool boundedConverged = false;
        const Eigen::VectorXd bounded = solveWithin(RangeBound(limitVolts), boundedConverged);
        if (residual(bounded) < residual(scaled)) {
            u = bounded;
            converged = boundedConverged;
        } else {
            u = scaled;
        }
    }
    result.Converged = converged;
    // Whole volts; rounded down where rounding would leave the range (the influences are positive,
    // so lower voltages never deflect more).
    for (int pass = 0; pass < 2; ++pass) {
        for (Eigen::Index i = 0; i < n; ++i) {
            const double volts = std::sqrt(std::max(u[i], 0.0));
            const long whole = pass == 0 ? std::lround(volts) : static_cast<long>(std::floor(volts));
            result.Volts[static_cast<std::size_t>(i)] =
                static_cast<int>(std::clamp(whole, 0L, static_cast<long>(limit)));
        }
        if (peak(Squares(result.Volts, n)) <= Towards)
            break;
    }
    const Eigen::VectorXd squares = Squares(result.Volts, n);
    const Eigen::VectorXd surface = Predict(squares);
    result.Peak = n > 0 ? std::max(surface.maxCoeff(), -surface.minCoeff()) : 0.0;
    result.ResidualRms = WeightedRms(surface - target, w.Weights);
    return result;
}

InverseResult SurfaceInverse::Solve(const Eigen::VectorXd& target, int limitVolts) const {
    const std::shared_ptr<const Weighted> w = WeightsFor(nullptr);
    InverseResult result = SolveWeighted(*w, target, limitVolts);
    result.RequestedRms = WeightedRms(target, w->Weights);
    return result;
}

InverseResult SurfaceInverse::Solve(const ZernikeFitter& fitter, const ZernikeCoefficients& target,
                                    int limitVolts) const {
    return Solve(fitter, InverseRequest{target, limitVolts, {}});
}

InverseResult SurfaceInverse::Solve(const ZernikeFitter& fitter, const InverseRequest& request) const {
    const std::shared_ptr<const Weighted> held = WeightsFor(&fitter.Pupil());
    const Weighted& w = *held;
    const Eigen::Index n = Influence.cols();
    const Eigen::VectorXd shape = fitter.ApertureShape(request.Target);
    const Eigen::VectorXd base = request.Base.empty() ? Eigen::VectorXd::Zero(shape.size())
                                                      : Eigen::VectorXd(Predict(Squares(request.Base, n)));
    InverseResult result = SolveWeighted(w, base + shape, request.LimitVolts);
    result.RequestedRms = WeightedRms(shape, w.Weights);
    if (request.Base.empty() && result.RequestedRms > 0.0 &&
        result.ResidualRms > PoorFit * result.RequestedRms) {
        // A flat sheet can only be pulled: a shape that needs a push comes within reach from the
        // middle of the range, the sheet then moving both ways.
        const int middle = static_cast<int>(std::floor(std::sqrt(0.5 * RangeBound(request.LimitVolts))));
        const std::vector<int> bias(static_cast<std::size_t>(n), middle);
        const Eigen::VectorXd biased = Predict(Squares(bias, n));
        const InverseResult fromBias = SolveWeighted(w, biased + shape, request.LimitVolts);
        if (fromBias.ResidualRms < BiasGain * result.ResidualRms) {
            result.NeedsPush = true;
            result.Bias = bias;
            result.BiasResidualRms = fromBias.ResidualRms;
        }
    }
    return result;
}
