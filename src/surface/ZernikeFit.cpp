// ZernikeFit: Noll-normalised terms and their least-squares fit.
#include "surface/ZernikeFit.h"

#include <cmath>
#include <limits>

// Describes a surface as a piston plus a set of Zernike terms and turns such coefficients back
// into a surface. The constructor evaluates the terms at the aperture points once and derives a
// matrix that reduces each fit to a product. Fitting and shaping walk the inside points row by
// row, as the constructor did, so each value meets its own matrix row. The position in this table
// is also the index into the coefficients, which ties their order together.
const std::array<ZernikeTermInfo, ZernikeTermCount> ZernikeTerms = {{
    {1, 1, "X tilt"},
    {1, -1, "Y tilt"},
    {2, 0, "defocus"},
    {2, 2, "90 astig"},
    {2, -2, "45 astig"},
    {3, 1, "horz coma"},
    {3, -1, "vert coma"},
    {3, 3, "120 trefoil"},
    {3, -3, "30 trefoil"},
    {4, 0, "spherical"},
    {4, 2, "90 sec astig"},
    {4, -2, "45 sec astig"},
}};

namespace {

double Radial(int n, int m, double rho) {
    const double r2 = rho * rho;
    // Both orders pack into one key: n = 4, m = 2 gives 42. m must come without its sign, and a
    // pair not listed yields 0.
    switch (n * 10 + m) {
    case 11:
        return rho;
    case 20:
        return 2.0 * r2 - 1.0;
    case 22:
        return r2;
    case 31:
        return (3.0 * r2 - 2.0) * rho;
    case 33:
        return r2 * rho;
    case 40:
        return 6.0 * r2 * r2 - 6.0 * r2 + 1.0;
    case 42:
        return (4.0 * r2 - 3.0) * r2;
    default:
        return 0.0;
    }
}

} // namespace

double ZernikeValue(int k, double rho, double theta) {
    const ZernikeTermInfo& t = ZernikeTerms[static_cast<std::size_t>(k)];
    const int m = std::abs(t.M);
    const double radial = Radial(t.N, m, rho);
    // The root factors give each term an RMS of 1 over the unit disk, so a coefficient reads as an
    // RMS height. Without an angular part the factor 2 falls away: defocus at rho = 1 is sqrt(3).
    if (t.M == 0)
        return std::sqrt(t.N + 1.0) * radial;
    const double angular = t.M > 0 ? std::cos(m * theta) : std::sin(m * theta);
    return std::sqrt(2.0 * (t.N + 1.0)) * radial * angular;
}

ZernikeFitter::ZernikeFitter(const SurfaceGrid& grid) : Grid(grid) {
    Basis.resize(grid.InsideCount, ZernikeTermCount + 1);
    int row = 0;
    for (int r = 0; r < grid.Size; ++r)
        for (int c = 0; c < grid.Size; ++c) {
            if (!grid.Inside[static_cast<std::size_t>(r * grid.Size + c)])
                continue;
            // The terms are defined on the unit disk, so positions in metres are scaled by the
            // half width first.
            const double x = grid.Coordinate(c) / grid.HalfWidth;
            const double y = grid.Coordinate(r) / grid.HalfWidth;
            // Column 0 is the piston, which is why term k sits in column k + 1 throughout.
            Basis(row, 0) = 1.0;
            for (int k = 0; k < ZernikeTermCount; ++k)
                Basis(row, k + 1) = ZernikeValue(k, std::hypot(x, y), std::atan2(y, x));
            ++row;
        }
    // The normal matrix of thirteen near-orthogonal columns is well conditioned.
    const Eigen::MatrixXd normal = Basis.transpose() * Basis;
    // Solving for the whole transposed basis gives the least-squares matrix itself, so no later
    // fit has to factorise again.
    Solver = normal.ldlt().solve(Basis.transpose());
}

ZernikeCoefficients ZernikeFitter::Fit(std::span<const double> surface) const {
    Eigen::VectorXd w(Basis.rows());
    Eigen::Index next = 0;
    for (std::size_t p = 0; p < surface.size() && p < Grid.Inside.size(); ++p)
        if (Grid.Inside[p])
            w[next++] = surface[p];
    ZernikeCoefficients c;
    // A surface too short for the grid leaves entries of w unset, so the coefficients go back
    // unfitted.
    if (next != Basis.rows())
        return c;
    const Eigen::VectorXd a = Solver * w;
    c.Piston = a[0];
    for (int k = 0; k < ZernikeTermCount; ++k)
        c.Terms[static_cast<std::size_t>(k)] = a[k + 1];
    // What the fitted terms cannot reproduce, as an RMS over the aperture points.
    c.ResidualRms = std::sqrt((w - Basis * a).squaredNorm() / static_cast<double>(w.size()));
    return c;
}

Eigen::VectorXd ZernikeFitter::ApertureShape(const ZernikeCoefficients& c) const {
    Eigen::VectorXd a(ZernikeTermCount + 1);
    a[0] = c.Piston;
    for (int k = 0; k < ZernikeTermCount; ++k)
        a[k + 1] = c.Terms[static_cast<std::size_t>(k)];
    return Basis * a;
}

std::vector<double> ZernikeFitter::Shape(const ZernikeCoefficients& c) const {
    const Eigen::VectorXd inside = ApertureShape(c);
    // Starting from NaN marks the points outside the aperture, which MeasureSurface skips.
    std::vector<double> surface(Grid.Inside.size(), std::numeric_limits<double>::quiet_NaN());
    Eigen::Index next = 0;
    for (std::size_t p = 0; p < surface.size(); ++p)
        if (Grid.Inside[p])
            surface[p] = inside[next++];
    return surface;
}
