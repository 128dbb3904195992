// ZernikeFit: Noll-normalised terms and their least-squares fit.
#include "surface/ZernikeFit.h"

#include <algorithm>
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

int ZernikeNollIndex(int k) {
    static constexpr std::array<int, ZernikeTermCount> Noll = {2, 3, 4, 6, 5, 8, 7, 10, 9, 11, 12, 13};
    return Noll[static_cast<std::size_t>(k)];
}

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

ZernikeFitter::ZernikeFitter(const SurfaceGrid& grid, const SurfacePupil& pupil)
    : Points(grid), Sampling(SamplePupil(grid, pupil)) {
    const Eigen::Index n = static_cast<Eigen::Index>(Sampling.Weights.size());
    Basis.resize(n, ZernikeTermCount + 1);
    for (Eigen::Index row = 0; row < n; ++row) {
        const int p = Sampling.GridIndex[static_cast<std::size_t>(row)];
        const double x = grid.Coordinate(p % grid.Size);
        const double y = grid.Coordinate(p / grid.Size);
        const double rho = Sampling.Rho(x, y);
        const double theta = Sampling.Theta(x, y);
        Basis(row, 0) = 1.0;
        for (int k = 0; k < ZernikeTermCount; ++k)
            Basis(row, k + 1) = ZernikeValue(k, rho, theta);
    }
    // Weighed by the area inside the pupil, so the sums are integrals over the pupil, at the
    // centres of the weights (the same correction as the data's, so a shape fits exactly); the
    // normal matrix of thirteen near-orthogonal columns is well conditioned.
    Corrected = Basis;
    for (Eigen::Index k = 0; k < Corrected.cols(); ++k)
        Sampling.Correct({Corrected.col(k).data(), static_cast<std::size_t>(n)});
    const Eigen::Map<const Eigen::VectorXd> weights(Sampling.Weights.data(), n);
    const Eigen::MatrixXd weighted = weights.asDiagonal() * Corrected;
    const Eigen::MatrixXd normal = Corrected.transpose() * weighted;
    Solver = normal.ldlt().solve(weighted.transpose());
}

ZernikeCoefficients ZernikeFitter::Fit(std::span<const double> surface) const {
    ZernikeCoefficients c;
    if (surface.size() < Points.Inside.size())
        return c;
    const Eigen::Index n = Basis.rows();
    Eigen::VectorXd w(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double v = surface[static_cast<std::size_t>(Sampling.GridIndex[static_cast<std::size_t>(i)])];
        // Points outside the pupil weigh nothing, but their neighbours' corrections may use them.
        w[i] = std::isnan(v) ? 0.0 : v;
    }
    Sampling.Correct({w.data(), static_cast<std::size_t>(n)});
    const Eigen::VectorXd a = Solver * w;
    c.Piston = a[0];
    for (int k = 0; k < ZernikeTermCount; ++k)
        c.Terms[static_cast<std::size_t>(k)] = a[k + 1];
    const Eigen::Map<const Eigen::VectorXd> weights(Sampling.Weights.data(), n);
    const double area = Sampling.Area > 0.0 ? Sampling.Area : 1.0;
    const double squares = weights.dot((w - Corrected * a).array().square().matrix());
    c.ResidualRms = std::sqrt(std::max(0.0, squares / area));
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
    std::vector<double> surface(Points.Inside.size(), std::numeric_limits<double>::quiet_NaN());
    for (Eigen::Index i = 0; i < inside.size(); ++i)
        surface[static_cast<std::size_t>(Sampling.GridIndex[static_cast<std::size_t>(i)])] = inside[i];
    return surface;
}
