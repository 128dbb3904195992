// ConvexPolygon: clipping by half-planes and the shoelace area.
#include "surface/ConvexPolygon.h"

#include <cmath>
#include <numbers>

namespace {

// Positive when p lies on the inner side of the directed edge a -> b.
double Side(PlanePoint a, PlanePoint b, PlanePoint p) {
    return (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
}

} // namespace

double PolygonArea(const ConvexPolygon& polygon) {
    const std::size_t n = polygon.size();
    double twice = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const PlanePoint& p = polygon[i];
        const PlanePoint& q = polygon[(i + 1) % n];
        twice += p.X * q.Y - q.X * p.Y;
    }
    return 0.5 * twice;
}

ConvexPolygon ClipByLine(const ConvexPolygon& subject, PlanePoint a, PlanePoint b) {
    ConvexPolygon out;
    const std::size_t n = subject.size();
    out.reserve(n + 2);
    for (std::size_t i = 0; i < n; ++i) {
        const PlanePoint& p = subject[i];
        const PlanePoint& q = subject[(i + 1) % n];
        const double sp = Side(a, b, p);
        const double sq = Side(a, b, q);
        if (sp >= 0.0)
            out.push_back(p);
        if ((sp >= 0.0) != (sq >= 0.0)) {
            const double t = sp / (sp - sq);
            out.push_back({p.X + t * (q.X - p.X), p.Y + t * (q.Y - p.Y)});
        }
    }
    return out;
}

ConvexPolygon ClipPolygon(const ConvexPolygon& subject, const ConvexPolygon& clip) {
    ConvexPolygon out = subject;
    const std::size_t n = clip.size();
    for (std::size_t i = 0; i < n && !out.empty(); ++i)
        out = ClipByLine(out, clip[i], clip[(i + 1) % n]);
    return out;
}

ConvexPolygon CirclePolygon(double cx, double cy, double r, int n) {
    // The inscribed polygon falls short of the circle's area by the factor n sin(2 pi / n) / 2 pi;
    // a slightly larger radius keeps the loaded area exact.
    const double step = 2.0 * std::numbers::pi / n;
    const double scaled = r * std::sqrt(step / std::sin(step));
    ConvexPolygon polygon(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        polygon[static_cast<std::size_t>(k)] = {cx + scaled * std::cos(k * step),
                                                cy + scaled * std::sin(k * step)};
    return polygon;
}
