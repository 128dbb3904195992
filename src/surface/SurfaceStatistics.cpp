// SurfaceStatistics: weighted moments over the pupil and extremes refined between the points.
#include "surface/SurfaceStatistics.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// How many of the highest (lowest) points are refined: the true extreme may lie nearer a point
// that is not itself the highest.
constexpr int RefinedPoints = 4;

struct Quadratic {
    // q(u, v) = a0 + a1 u + a2 v + a3 u^2 + a4 u v + a5 v^2, u and v in grid steps.
    Eigen::Matrix<double, 6, 1> A;
    double operator()(double u, double v) const {
        return A[0] + A[1] * u + A[2] * v + A[3] * u * u + A[4] * u * v + A[5] * v * v;
    }
};

// The least-squares quadratic through the 3 x 3 neighbourhood of (row, col); none when fewer
// than six neighbours are numbers or they do not fix it.
std::optional<Quadratic> FitQuadratic(const SurfaceGrid& grid, std::span<const double> surface, int row,
                                      int col) {
    Eigen::Matrix<double, 9, 6> m;
    Eigen::Matrix<double, 9, 1> rhs;
    int n = 0;
    for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du) {
            const int r = row + dv;
            const int c = col + du;
            if (r < 0 || c < 0 || r >= grid.Size || c >= grid.Size)
                continue;
            const double w = surface[static_cast<std::size_t>(r * grid.Size + c)];
            if (std::isnan(w))
                continue;
            m.row(n) << 1.0, du, dv, du * du, du * dv, dv * dv;
            rhs[n] = w;
            ++n;
        }
    if (n < 6)
        return std::nullopt;
    const Eigen::MatrixXd a = m.topRows(n);
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
    if (qr.rank() < 6)
        return std::nullopt;
    Quadratic q;
    q.A = qr.solve(rhs.head(n));
    return q;
}

// The extreme (sign +1: highest, -1: lowest) of the surface near the point (row, col) within one
// step of it and inside the pupil.
double RefineExtreme(const SurfaceGrid& grid, const PupilSampling& pupil, std::span<const double> surface,
                     int row, int col, double sign) {
    const double h = grid.Step();
    const double x0 = grid.Coordinate(col);
    const double y0 = grid.Coordinate(row);
    // A point beyond the pupil's edge (its cell reaches in) counts only through the edge's values.
    const bool inside =
        pupil.WholeAperture || std::hypot(x0 - pupil.CentreX, y0 - pupil.CentreY) <= pupil.Radius;
    const double at = surface[static_cast<std::size_t>(row * grid.Size + col)];
    double best = inside ? at : -sign * std::numeric_limits<double>::infinity();
    const std::optional<Quadratic> q = FitQuadratic(grid, surface, row, col);
    if (!q)
        return best;
    const auto insidePupil = [&](double u, double v) {
        const double x = x0 + u * h;
        const double y = y0 + v * h;
        if (pupil.WholeAperture)
            return grid.Square ? std::max(std::abs(x), std::abs(y)) <= grid.HalfWidth
                               : std::hypot(x, y) <= grid.HalfWidth;
        return std::hypot(x - pupil.CentreX, y - pupil.CentreY) <= pupil.Radius;
    };
    const auto consider = [&](double u, double v) {
        if (std::abs(u) <= 1.0 && std::abs(v) <= 1.0 && insidePupil(u, v))
            best = sign > 0.0 ? std::max(best, (*q)(u, v)) : std::min(best, (*q)(u, v));
    };
    // The stationary point, when it is an extreme of the right kind.
    const Eigen::Matrix2d hessian{{2.0 * q->A[3], q->A[4]}, {q->A[4], 2.0 * q->A[5]}};
    const double det = hessian.determinant();
    if (det > 0.0 && sign * hessian(0, 0) < 0.0) {
        const Eigen::Vector2d uv = hessian.inverse() * -Eigen::Vector2d(q->A[1], q->A[2]);
        consider(uv[0], uv[1]);
    }
    // The pupil's edge, where a sloping surface has its extreme; the clamped edge of the whole
    // aperture is not quadratic, and counts as 0 instead.
    if (!pupil.WholeAperture) {
        const double distance = std::hypot(x0 - pupil.CentreX, y0 - pupil.CentreY);
        if (distance > pupil.Radius - 1.5 * h) {
            const double phi = std::atan2(y0 - pupil.CentreY, x0 - pupil.CentreX);
            const double spread = std::min(std::numbers::pi, 1.5 * h / pupil.Radius);
            for (int i = -8; i <= 8; ++i) {
                const double t = phi + spread * i / 8.0;
                const double x = pupil.CentreX + pupil.Radius * std::cos(t);
                const double y = pupil.CentreY + pupil.Radius * std::sin(t);
                // Just inside, so that the test against the radius holds.
                consider((x - x0) / h * (1.0 - 1e-12), (y - y0) / h * (1.0 - 1e-12));
            }
        }
    }
    return best;
}

} // namespace

SurfaceStatistics MeasureSurface(std::span<const double> surface) {
    SurfaceStatistics s;
    double lowest = 0.0, highest = 0.0, sum = 0.0;
    for (double v : surface) {
        if (std::isnan(v))
            continue;
        lowest = s.Points == 0 ? v : std::min(lowest, v);
        highest = s.Points == 0 ? v : std::max(highest, v);
        sum += v;
        ++s.Points;
    }
    if (s.Points == 0)
        return s;
    s.Mean = sum / s.Points;
    double squares = 0.0;
    for (double v : surface)
        if (!std::isnan(v))
            squares += (v - s.Mean) * (v - s.Mean);
    s.PeakToValley = highest - lowest;
    s.Rms = std::sqrt(squares / s.Points);
    s.Highest = highest;
    s.Lowest = lowest;
    return s;
}

SurfaceStatistics MeasureSurface(const SurfaceGrid& grid, const PupilSampling& pupil,
                                 std::span<const double> surface) {
    SurfaceStatistics s;
    if (surface.size() < grid.Inside.size() || pupil.Weights.empty())
        return s;
    // The highest and lowest few points, by grid entry.
    std::vector<std::pair<double, int>> top, bottom;
    std::vector<double> values(pupil.Weights.size(), 0.0);
    for (std::size_t i = 0; i < pupil.Weights.size(); ++i) {
        const double w = pupil.Weights[i];
        const int p = pupil.GridIndex[i];
        const double v = surface[static_cast<std::size_t>(p)];
        if (std::isnan(v))
            continue;
        values[i] = v;
        if (!(w > 0.0))
            continue;
        ++s.Points;
        const auto keep = [&](std::vector<std::pair<double, int>>& list, double key) {
            if (static_cast<int>(list.size()) < RefinedPoints) {
                list.emplace_back(key, p);
                return;
            }
            auto least = std::min_element(list.begin(), list.end());
            if (key > least->first)
                *least = {key, p};
        };
        keep(top, v);
        keep(bottom, -v);
    }
    if (s.Points == 0 || pupil.Area <= 0.0)
        return s;
    // The mean and the spread at the centres of the weights.
    pupil.Correct(values);
    double sum = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i)
        sum += pupil.Weights[i] * values[i];
    s.Mean = sum / pupil.Area;
    double squares = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i)
        squares += pupil.Weights[i] * (values[i] - s.Mean) * (values[i] - s.Mean);
    s.Rms = std::sqrt(squares / pupil.Area);
    s.Highest = -std::numeric_limits<double>::infinity();
    s.Lowest = std::numeric_limits<double>::infinity();
    for (const auto& [v, p] : top)
        s.Highest =
            std::max(s.Highest, RefineExtreme(grid, pupil, surface, p / grid.Size, p % grid.Size, 1.0));
    for (const auto& [v, p] : bottom)
        s.Lowest =
            std::min(s.Lowest, RefineExtreme(grid, pupil, surface, p / grid.Size, p % grid.Size, -1.0));
    // Should no candidate lie inside the pupil (a pupil of a few points), the points themselves.
    if (!std::isfinite(s.Highest) || !std::isfinite(s.Lowest)) {
        s.Highest = top.empty() ? 0.0 : std::max_element(top.begin(), top.end())->first;
        s.Lowest = bottom.empty() ? 0.0 : -std::max_element(bottom.begin(), bottom.end())->first;
    }
    if (pupil.WholeAperture) {
        // The clamped edge does not move.
        s.Highest = std::max(s.Highest, 0.0);
        s.Lowest = std::min(s.Lowest, 0.0);
    }
    s.PeakToValley = s.Highest - s.Lowest;
    return s;
}
