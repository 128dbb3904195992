// ZernikeFit: the twelve Zernike terms of the Zernike page fitted to a surface over the aperture.
#pragma once

#include "surface/SurfaceGrid.h"
#include "surface/SurfacePupil.h"

#include <Eigen/Dense>

#include <array>
#include <span>
#include <vector>

inline constexpr int ZernikeTermCount = 12;

// Term k in the Zernike page's order: radial order N, azimuthal M (cos M theta for M > 0,
// sin |M| theta for M < 0), and the page's caption.
struct ZernikeTermInfo {
    int N;
    int M;
    const char* Caption;
};
extern const std::array<ZernikeTermInfo, ZernikeTermCount> ZernikeTerms;

// Noll's index j of term k (2 for X tilt ... 13 for 45 sec astig): even j for cos, odd for sin.
int ZernikeNollIndex(int k);

// Term k at normalised radius rho and angle theta (from +x towards +y of the description),
// normalised so that a coefficient is the term's RMS over the unit disk.
double ZernikeValue(int k, double rho, double theta);

struct ZernikeCoefficients {
    double Piston = 0.0;
    std::array<double, ZernikeTermCount> Terms{};
    double ResidualRms = 0.0; // what the piston and the twelve terms leave
};

// Least squares over the pupil's points, each weighed by the area of its cell inside the pupil,
// radius normalised by the pupil's (the whole aperture by default: for a square one the corners
// reach rho = sqrt 2). The piston is fitted with the terms and reported apart. The fit matrix is
// made once per grid and pupil; an invalid pupil (PupilProblem) fits the whole aperture.
class ZernikeFitter {
public:
    explicit ZernikeFitter(const SurfaceGrid& grid, const SurfacePupil& pupil = {});

    // surface: the whole grid (NaN outside the aperture), in any length unit.
    ZernikeCoefficients Fit(std::span<const double> surface) const;
    // The surface of the given terms (and piston) on the whole grid, NaN outside.
    std::vector<double> Shape(const ZernikeCoefficients& c) const;
    // The same at the aperture points only, in grid order (outside the pupil too).
    Eigen::VectorXd ApertureShape(const ZernikeCoefficients& c) const;

    const SurfaceGrid& Grid() const { return Points; }
    const PupilSampling& Pupil() const { return Sampling; }

private:
    SurfaceGrid Points;
    PupilSampling Sampling;
    Eigen::MatrixXd Basis;     // aperture points x (piston + 12 terms), about the pupil
    Eigen::MatrixXd Corrected; // Basis at the centres of the points' weights
    Eigen::MatrixXd Solver;    // (piston + 12 terms) x aperture points: the weighted least-squares inverse
};
