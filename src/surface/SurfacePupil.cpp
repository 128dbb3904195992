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
    // Fewer points than that cannot fix the twelve terms and the piston.
    if (2.0 * r < MinimumPupilPoints * grid.Step() * (1.0 - 1e-9))
        return "The pupil must be at least " + std::to_string(MinimumPupilPoints) + " grid points across.";
    return std::nullopt;
}

double RectangleInDisk(double x0, double x1, double y0, double y1, double r) {
    return RectangleInDiskMoments(x0, x1, y0, y1, r).Area;
}

AreaMoments RectangleInDiskMoments(double x0, double x1, double y0, double y1, double r) {
    AreaMoments m;
    if (r <= 0.0 || x1 <= x0 || y1 <= y0)
        return m;
    x0 = std::max(x0, -r);
    x1 = std::min(x1, r);
    if (x1 <= x0)
        return m;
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
    // At most six cuts: an insertion sort (std::sort here makes GCC 12 at -O2 warn of a bound it
    // never reaches).
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && cuts[static_cast<std::size_t>(j)] < cuts[static_cast<std::size_t>(j - 1)];
             --j)
            std::swap(cuts[static_cast<std::size_t>(j)], cuts[static_cast<std::size_t>(j - 1)]);
    // Integrals from a to b of s(x) = sqrt(r^2 - x^2), of x s(x) and of s(x)^2.
    const auto arc = [r](double a, double b) { return HalfChordIntegral(b, r) - HalfChordIntegral(a, r); };
    const auto xArc = [r](double a, double b) {
        const auto f = [r](double x) { return -std::pow(std::max(0.0, r * r - x * x), 1.5) / 3.0; };
        return f(b) - f(a);
    };
    const auto arcSquared = [r](double a, double b) {
        return r * r * (b - a) - (b * b * b - a * a * a) / 3.0;
    };
    for (int i = 0; i + 1 < count; ++i) {
        const double a = cuts[static_cast<std::size_t>(i)];
        const double b = cuts[static_cast<std::size_t>(i + 1)];
        if (b <= a)
            continue;
        const double mid = 0.5 * (a + b);
        const double s = std::sqrt(std::max(0.0, r * r - mid * mid));
        const bool topIsArc = s < y1;
        const bool bottomIsArc = -s > y0;
        if ((topIsArc ? s : y1) <= (bottomIsArc ? -s : y0))
            continue;
        const double width = b - a;
        const double xWidth = 0.5 * (b * b - a * a);
        // Area: integral of top - bottom; x moment: of x (top - bottom); y moment: of
        // (top^2 - bottom^2) / 2.
        m.Area += (topIsArc ? arc(a, b) : y1 * width) - (bottomIsArc ? -arc(a, b) : y0 * width);
        m.X += (topIsArc ? xArc(a, b) : y1 * xWidth) - (bottomIsArc ? -xArc(a, b) : y0 * xWidth);
        m.Y += 0.5 * ((topIsArc ? arcSquared(a, b) : y1 * y1 * width) -
                      (bottomIsArc ? arcSquared(a, b) : y0 * y0 * width));
    }
    return m;
}

double PupilSampling::Rho(double x, double y) const {
    return std::hypot(x - CentreX, y - CentreY) / Radius;
}

double PupilSampling::Theta(double x, double y) const {
    return std::atan2(y - CentreY, x - CentreX);
}

void PupilSampling::Correct(std::span<double> values) const {
    if (Corrections.empty())
        return;
    std::vector<double> added(values.size(), 0.0);
    for (const Correction& k : Corrections)
        added[static_cast<std::size_t>(k.Point)] += k.Weight * values[static_cast<std::size_t>(k.From)];
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] += added[i];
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
    // Per aperture point, the first moment of its weight about the point: nonzero only where the
    // cell is cut by the pupil's edge (or takes a cut cell beyond the aperture).
    struct PlaneOffset {
        double X = 0.0, Y = 0.0;
    };
    std::vector<PlaneOffset> moments;
    moments.reserve(static_cast<std::size_t>(grid.InsideCount));
    s.Weights.reserve(static_cast<std::size_t>(grid.InsideCount));
    s.GridIndex.reserve(static_cast<std::size_t>(grid.InsideCount));
    for (int r = 0; r < grid.Size; ++r)
        for (int c = 0; c < grid.Size; ++c) {
            const int p = r * grid.Size + c;
            if (!grid.Inside[static_cast<std::size_t>(p)])
                continue;
            double w = h * h;
            PlaneOffset offset;
            if (!(s.WholeAperture && grid.Square)) {
                const double x = grid.Coordinate(c) - s.CentreX;
                const double y = grid.Coordinate(r) - s.CentreY;
                const AreaMoments m =
                    RectangleInDiskMoments(x - 0.5 * h, x + 0.5 * h, y - 0.5 * h, y + 0.5 * h, s.Radius);
                w = m.Area;
                offset = {m.X - w * x, m.Y - w * y};
            }
            s.Weights.push_back(w);
            moments.push_back(offset);
            s.GridIndex.push_back(p);
            s.Area += w;
            s.Points += w > 0.0 ? 1 : 0;
        }
    std::vector<int> pointOf(grid.Inside.size(), -1);
    for (std::size_t i = 0; i < s.GridIndex.size(); ++i)
        pointOf[static_cast<std::size_t>(s.GridIndex[i])] = static_cast<int>(i);
    for (int r = 0; r < grid.Size; ++r)
        for (int c = 0; c < grid.Size; ++c) {
            if (grid.Inside[static_cast<std::size_t>(r * grid.Size + c)])
                continue;
            const double x = grid.Coordinate(c) - s.CentreX;
            const double y = grid.Coordinate(r) - s.CentreY;
            const AreaMoments m =
                RectangleInDiskMoments(x - 0.5 * h, x + 0.5 * h, y - 0.5 * h, y + 0.5 * h, s.Radius);
            const double w = m.Area;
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
            const int target = s.GridIndex[static_cast<std::size_t>(nearest)];
            const double tx = grid.Coordinate(target % grid.Size) - s.CentreX;
            const double ty = grid.Coordinate(target / grid.Size) - s.CentreY;
            moments[static_cast<std::size_t>(nearest)].X += m.X - w * tx;
            moments[static_cast<std::size_t>(nearest)].Y += m.Y - w * ty;
        }

    // Where a weight's centre lies off its point, the value there is the point's moved along the
    // gradient (central differences, one-sided where a neighbour is missing), so that the sums
    // are second order along the pupil's edge too.
    const double tiny = 1e-12 * h * h * h;
    for (std::size_t i = 0; i < s.Weights.size(); ++i) {
        const double w = s.Weights[i];
        if (!(w > 0.0) || (std::abs(moments[i].X) < tiny && std::abs(moments[i].Y) < tiny))
            continue;
        const int p = s.GridIndex[i];
        const int r = p / grid.Size;
        const int c = p % grid.Size;
        const auto at = [&](int rr, int cc) {
            return rr < 0 || cc < 0 || rr >= grid.Size || cc >= grid.Size
                       ? -1
                       : pointOf[static_cast<std::size_t>(rr * grid.Size + cc)];
        };
        const auto difference = [&](int before, int after, double shift) {
            if (shift == 0.0)
                return;
            const int self = static_cast<int>(i);
            if (before >= 0 && after >= 0) {
                s.Corrections.push_back({self, after, shift / (2.0 * h)});
                s.Corrections.push_back({self, before, -shift / (2.0 * h)});
            } else if (after >= 0) {
                s.Corrections.push_back({self, after, shift / h});
                s.Corrections.push_back({self, self, -shift / h});
            } else if (before >= 0) {
                s.Corrections.push_back({self, self, shift / h});
                s.Corrections.push_back({self, before, -shift / h});
            }
        };
        difference(at(r, c - 1), at(r, c + 1), moments[i].X / w);
        difference(at(r - 1, c), at(r + 1, c), moments[i].Y / w);
    }
    return s;
}
