// ZernikeFit: the twelve Zernike terms of the Zernike page fitted to a surface over the aperture.
#pragma once

#include "surface/SurfaceGrid.h"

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

// Term k at normalised radius rho and angle theta (from +x towards +y of the description),
// normalised so that a coefficient is the term's RMS over the unit disk.
double ZernikeValue(int k, double rho, double theta);

struct ZernikeCoefficients {
    double Piston = 0.0;
    std::array<double, ZernikeTermCount> Terms{};
    double ResidualRms = 0.0; // what the piston and the twelve terms leave
};

// Least squares over the grid's aperture points, radius normalised by the grid's half width
// (for a square aperture the corners reach rho = sqrt 2). The piston is fitted with the terms and
// reported apart. The fit matrix is made once per grid.
class ZernikeFitter {
public:
    explicit ZernikeFitter(const SurfaceGrid& grid);

    // surface: the whole grid (NaN outside the aperture), in any length unit.
    ZernikeCoefficients Fit(std::span<const double> surface) const;
    // The surface of the given terms (and piston) on the whole grid, NaN outside.
    std::vector<double> Shape(const ZernikeCoefficients& c) const;
    // The same at the aperture points only, in grid order.
    Eigen::VectorXd ApertureShape(const ZernikeCoefficients& c) const;

private:
    SurfaceGrid Grid;
    Eigen::MatrixXd Basis;  // aperture points x (piston + 12 terms)
    Eigen::MatrixXd Solver; // (piston + 12 terms) x aperture points: the least-squares inverse
};
