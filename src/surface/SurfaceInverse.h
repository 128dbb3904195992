// SurfaceInverse: the voltages whose predicted surface comes closest to a requested shape.
#pragma once

#include "surface/SurfaceModel.h"
#include "surface/ZernikeFit.h"

#include <Eigen/Dense>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

// A shape as Zernike terms (metres of surface, over the fitter's pupil), added to the surface of
// Base (voltages by actuator number; empty: a flat sheet).
struct InverseRequest {
    ZernikeCoefficients Target;
    int LimitVolts = 0;
    std::vector<int> Base;
};

struct InverseResult {
    std::vector<int> Volts;    // by actuator number, whole volts within 0..limit
    double ResidualRms = 0.0;  // metres: the surface of Volts less the request, piston aside
    double RequestedRms = 0.0; // metres: the request itself (less the base's surface), piston aside
    bool Converged = false;
    double Peak = 0.0; // metres: the largest deflection of the surface of Volts (aperture)
    // The model's range (a third of the gap) held the voltages below what the shape asked for.
    bool RangeLimited = false;
    // The request needs the sheet pushed away from the electrodes, which a flat sheet cannot do:
    // starting from Bias (the mid-range voltage on every actuator, as Base) does markedly better,
    // leaving BiasResidualRms.
    bool NeedsPush = false;
    std::vector<int> Bias;
    double BiasResidualRms = 0.0;
};

// The surface is linear in the squared voltages u_i = V_i^2 (plus the pull-up's fixed part), so
// the best voltages solve a least-squares problem in u with 0 <= u_i <= bound: the bounds keep
// every voltage real, within the limit and within the model's range, and a shape that would need
// negative pressure comes out as the nearest shape the electrodes can pull. The piston is free (a
// mirror can only pull, so most shapes need an offset). The actuator influences are computed once,
// at construction; the normal equations once per pupil. Solve may be called from several threads.
class SurfaceInverse {
public:
    explicit SurfaceInverse(const SurfaceModel& model);

    // target: the requested deflection at the aperture points (grid order), metres, weighing every
    // aperture point the same.
    InverseResult Solve(const Eigen::VectorXd& target, int limitVolts) const;
    // The request as Zernike terms (metres) over the fitter's pupil.
    InverseResult Solve(const ZernikeFitter& fitter, const ZernikeCoefficients& target, int limitVolts) const;
    InverseResult Solve(const ZernikeFitter& fitter, const InverseRequest& request) const;

    // The surface at the aperture points for squared voltages (without recomputing a solve).
    Eigen::VectorXd Predict(const Eigen::VectorXd& voltsSquared) const;
    // The largest squared voltage every actuator may take at once and keep the deflection within
    // the model's range (the influences are all positive), at most limit^2.
    double RangeBound(int limitVolts) const;

private:
    struct Weighted {
        Eigen::VectorXd Weights; // per aperture point, summing to 1
        Eigen::VectorXd Mean;    // each influence's weighted mean
        Eigen::MatrixXd Normal;  // the weighted normal matrix of the influences less their means
    };
    // Shared: another thread may drop it from the cache while this one solves with it.
    std::shared_ptr<const Weighted> WeightsFor(const PupilSampling* pupil) const;
    InverseResult SolveWeighted(const Weighted& w, const Eigen::VectorXd& target, int limitVolts) const;

    Eigen::MatrixXd Influence; // aperture points x actuators, per squared volt
    Eigen::VectorXd PullUp;    // the pull-up's part at the aperture points
    Eigen::VectorXd AllOn;     // the deflection per squared volt on every actuator at once
    double Towards = 0.0;      // the model's range, metres
    double Away = 0.0;
    mutable std::mutex CacheLock;
    mutable std::map<std::tuple<double, double, double>, std::shared_ptr<const Weighted>> Cache;
};
