// SurfaceInverse: the voltages whose predicted surface comes closest to a requested shape.
#pragma once

#include "surface/SurfaceModel.h"
#include "surface/ZernikeFit.h"

#include <Eigen/Dense>

#include <vector>

struct InverseResult {
    std::vector<int> Volts;    // by actuator number, whole volts within 0..limit
    double ResidualRms = 0.0;  // metres: the surface of Volts less the request, piston aside
    double RequestedRms = 0.0; // metres: the request itself, piston aside
    bool Converged = false;
};

// The surface is linear in the squared voltages u_i = V_i^2 (plus the pull-up's fixed part), so
// the best voltages solve a least-squares problem in u with 0 <= u_i <= limit^2: the bounds keep
// every voltage real and within the limit, and a shape that would need negative pressure comes
// out as the nearest shape the electrodes can pull. The piston is free (a mirror can only pull,
// so most shapes need an offset). The actuator influences are computed once, at construction.
class SurfaceInverse {
public:
    explicit SurfaceInverse(const SurfaceModel& model);

    // target: the requested deflection at the aperture points (grid order), metres.
    InverseResult Solve(const Eigen::VectorXd& target, int limitVolts) const;
    // The request as Zernike terms (metres) over the model's grid.
    InverseResult Solve(const ZernikeFitter& fitter, const ZernikeCoefficients& target, int limitVolts) const;

    // The surface at the aperture points for squared voltages (without recomputing a solve).
    Eigen::VectorXd Predict(const Eigen::VectorXd& voltsSquared) const;

private:
    Eigen::MatrixXd Influence; // aperture points x actuators, per squared volt
    Eigen::MatrixXd Centred;   // the same less each column's mean
    Eigen::MatrixXd Normal;    // Centred' Centred
    Eigen::VectorXd PullUp;    // the pull-up's part at the aperture points
};
