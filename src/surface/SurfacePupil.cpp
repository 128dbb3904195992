// SurfacePupil: the pupil's checks, and the area of each grid cell inside it.
#include "surface/SurfacePupil.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The integral of sqrt(r^2 - x^2) from 0 to x, |x| <= r.
double HalfChordIntegral(double x, double r) {
    const double c = std::clamp(x, -r, r);
    return 0.5 * (c * std::sqrt(std::max(0.0, r * r - c * c)) + r * r * std::asin(c / r));
}

} // namespace

SurfacePupil SurfacePupil::OfDiameter(double diameter, double apertureDiameter, double offsetX,
                                      double offsetY) {
    return {apertureDiameter > 0.0 ? diameter / apertureDiameter : 0.0, offsetX, offsetY};
}

std::optional<std::string> PupilProblem(const SurfacePupil& pupil, const SurfaceGrid& grid) {
    if (!(pupil.Fraction > 0.0 && pupil.Fraction <= 1.0))
        return "The pupil diameter must be more than 0 and at most the aperture's.";
    if (!std::isfinite(pupil.OffsetX) || !std::isfinite(pupil.OffsetY))
        return "The pupil must lie inside the aperture.";
    const double a = grid.HalfWidth;
    const double r = pupil.Fraction * a;
    const double slack = 1e-9 * a;
    const bool inside =
        grid.Square ? std::abs(pupil.OffsetX) + r <= a + slack && std::abs(pupil.OffsetY) + r <= a + slack
                    : std::hypot(pupil.OffsetX, pupil.OffsetY) + r <= a + slack;
    if (!inside)
        return "The pupil must lie inside the aperture.";
    return std::nullopt;
}

double RectangleInDisk(double x0, double x1, double y0, double y1, double r) {
    if (r <= 0.0 || x1 <= x0 || y1 <= y0)
        return 0.0;
    x0 = std::max(x0, -r);
    x1 = std::min(x1, r);
    if (x1 <= x0)
        return 0.0;
    // Between these abscissae the chord's ends meet the rectangle's edges the same way.
    std::array<double, 8> cuts{};
    int count = 0;
    cuts[static_cast<std::size_t>(count++)] = x0;
    cuts[static_cast<std::size_t>(count++)] = x1;
    for (double y : {y0, y1})
        if (std::abs(y) <= r) {
            const double s = std::sqrt(r * r - y * y);
            for (double x : {-s, s})
                if (x > x0 && x < x1)
                    cuts[static_cast<std::size_t>(count++)] = x;
        }
    std::sort(cuts.begin(), cuts.begin() + count);
    double area = 0.0;
    for (int i = 0; i + 1 < count; ++i) {
        const double a = cuts[static_cast<std::size_t>(i)];
        const double b = cuts[static_cast<std::size_t>(i + 1)];
        if (b <= a)
            continue;
        const double m = 0.5 * (a + b);
        const double s = std::sqrt(std::max(0.0, r * r - m * m));
        const bool topIsArc = s < y1;
        const bool bottomIsArc = -s > y0;
        const double top = topIsArc ? s : y1;
        const double bottom = bottomIsArc ? -s : y0;
        if (top <= bottom)
            continue;
        const double arc = HalfChordIntegral(b, r) - HalfChordIntegral(a, r);
        area += (topIsArc ? arc : y1 * (b - a)) - (bottomIsArc ? -arc : y0 * (b - a));
    }
    return area;
}

double PupilSampling::Rho(double x, double y) const {
    return std::hypot(x - CentreX, y - CentreY) / Radius;
}

double PupilSampling::Theta(double x, double y) const {
    return std::atan2(y - CentreY, x - CentreX);
}

PupilSampling SamplePupil(const SurfaceGrid& grid, const SurfacePupil& pupil) {
    PupilSampling s;
    const bool valid = !PupilProblem(pupil, grid);
    s.Pupil = valid ? pupil : SurfacePupil{};
    s.WholeAperture = s.Pupil.WholeAperture();
    s.CentreX = s.Pupil.OffsetX;
    s.CentreY = s.Pupil.OffsetY;
    s.Radius = s.Pupil.Fraction * grid.HalfWidth;
    const double h = grid.Step();
    s.Weights.reserve(static_cast<std::size_t>(grid.InsideCount));
    s.GridIndex.reserve(static_cast<std::size_t>(grid.InsideCount));
    for (int r = 0; r < grid.Size; ++r)
        for (int c = 0; c < grid.Size; ++c) {
            const int p = r * grid.Size + c;
            if (!grid.Inside[static_cast<std::size_t>(p)])
                continue;
            double w = h * h;
            if (!(s.WholeAperture && grid.Square)) {
                const double x = grid.Coordinate(c) - s.CentreX;
                const double y = grid.Coordinate(r) - s.CentreY;
                w = RectangleInDisk(x - 0.5 * h, x + 0.5 * h, y - 0.5 * h, y + 0.5 * h, s.Radius);
            }
            s.Weights.push_back(w);
            s.GridIndex.push_back(p);
            s.Area += w;
            s.Points += w > 0.0 ? 1 : 0;
        }
    if (grid.Square)
        return s;
    std::vector<int> pointOf(grid.Inside.size(), -1);
    for (std::size_t i = 0; i < s.GridIndex.size(); ++i)
        pointOf[static_cast<std::size_t>(s.GridIndex[i])] = static_cast<int>(i);
    for (int r = 0; r < grid.Size; ++r)
        for (int c = 0; c < grid.Size; ++c) {
            if (grid.Inside[static_cast<std::size_t>(r * grid.Size + c)])
                continue;
            const double x = grid.Coordinate(c) - s.CentreX;
            const double y = grid.Coordinate(r) - s.CentreY;
            const double w = RectangleInDisk(x - 0.5 * h, x + 0.5 * h, y - 0.5 * h, y + 0.5 * h, s.Radius);
            if (!(w > 0.0))
                continue;
            // The nearest neighbour inside: the deflection differs by a step's slope there.
            int nearest = -1;
            double distance = 0.0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= grid.Size || cc >= grid.Size)
                        continue;
                    const int point = pointOf[static_cast<std::size_t>(rr * grid.Size + cc)];
                    const double d = std::hypot(dr, dc);
                    if (point >= 0 && (nearest < 0 || d < distance)) {
                        nearest = point;
                        distance = d;
                    }
                }
            if (nearest < 0)
                continue;
            double& weight = s.Weights[static_cast<std::size_t>(nearest)];
            s.Points += weight > 0.0 ? 0 : 1;
            weight += w;
            s.Area += w;
        }
    return s;
}
