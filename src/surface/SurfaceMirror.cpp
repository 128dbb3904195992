// SurfaceMirror: physical constants, their checks, and the pad outlines the display draws.
#include "surface/SurfaceMirror.h"

#include "devices/DM.h"

#include <cmath>
#include <limits>

namespace {

// Corners of the polygons that stand for circular arcs.
constexpr int CircleCorners = 256;

// The finite test is needed because infinity would pass the comparison.
bool PositiveLength(double v) {
    return std::isfinite(v) && v > 0.0;
}

// An empty string means the pad is usable; messages count actuators from 1 while the index starts
// at 0.
std::string PadProblem(const SurfacePad& pad, int actuator) {
    const std::string name = "Actuator " + std::to_string(actuator + 1);
    // Runs before the kind is looked at, so even sizes that a kind does not use must be finite.
    if (!std::isfinite(pad.X) || !std::isfinite(pad.Y) || !std::isfinite(pad.Size1) ||
        !std::isfinite(pad.Size2) || !std::isfinite(pad.Size3))
        return name + " has a position or size that is not a number.";
    switch (pad.Kind) {
    case Circ:
        return pad.Size1 > 0.0 ? "" : name + " has a pad width that is not a positive length.";
    case Rect:
        return pad.Size1 > 0.0 && pad.Size2 > 0.0
                   ? ""
                   : name + " has a pad width or height that is not a positive length.";
    case Ring:
    case QuarterRing:
        // An inner diameter of 0 is allowed and gives a full disk; equal diameters are refused
        // because no area would remain.
        return pad.Size1 >= 0.0 && pad.Size2 > pad.Size1 && pad.Size3 >= 0.0
                   ? ""
                   : name + " has a ring whose outer diameter is not larger than its inner one.";
    default:
        return "";
    }
}

// The quarter of the disk of radius r about the centre that lies beyond the gap lines x = sx g
// and y = sy g (sx, sy = +1 or -1).
ConvexPolygon Quarter(double r, double g, int sx, int sy) {
    // Cutting a convex polygon by two lines keeps it convex, as each pad piece must be.
    ConvexPolygon disk = CirclePolygon(0.0, 0.0, r, CircleCorners);
    // Keep sx x >= g: the inside of a counter-clockwise edge is on its left.
    const PlanePoint a{sx * g, 0.0};
    const PlanePoint b{sx * g, 1.0};
    // The direction of the line picks the side: from b to a it runs towards -y with larger x on
    // its left, from a to b the reverse.
    disk = sx > 0 ? ClipByLine(disk, b, a) : ClipByLine(disk, a, b);
    const PlanePoint c{0.0, sy * g};
    const PlanePoint d{1.0, sy * g};
    // From c to d the line runs towards +x and keeps y above it; the reverse keeps y below.
    return sy > 0 ? ClipByLine(disk, c, d) : ClipByLine(disk, d, c);
}

} // namespace

double SurfaceMirror::Tension() const {
    return Stress * Thickness;
}

double SurfaceMirror::Rigidity() const {
    // Needs a Poisson's ratio strictly between -1 and 1, which Problem checks before it calls
    // this. A modulus of 1.2e11 Pa, a thickness of 1e-5 m and a ratio of 0 give 1e-5 N m.
    return Youngs * Thickness * Thickness * Thickness / (12.0 * (1.0 - Poissons * Poissons));
}

double SurfaceMirror::EdgeLayerWidth() const {
    const double t = Tension();
    // With a rigidity of 1e-5 N m and a tension of 100 N/m the width is about 0.32 mm. The
    // infinite result avoids a division by zero, and callers must test for it before using it as a
    // length.
    return t > 0.0 ? std::sqrt(Rigidity() / t) : std::numeric_limits<double>::infinity();
}

// The checks run from single values to derived ones, and the first failure is returned. Later
// tests rely on earlier ones: the stiffness test needs finite constants and a valid Poisson's
// ratio.
std::optional<std::string> SurfaceMirror::Problem() const {
    if (!PositiveLength(Diameter))
        return "The mirror diameter must be a positive length.";
    if (!PositiveLength(Separation))
        return "The electrode separation must be a positive length.";
    if (!std::isfinite(Thickness) || !std::isfinite(Stress) || !std::isfinite(Youngs) ||
        !std::isfinite(Poissons))
        return "The face sheet's thickness, stress and moduli must be numbers.";
    if (!(Poissons > -1.0 && Poissons < 1.0))
        return "Poisson's ratio must lie between -1 and 1.";
    if (Thickness < 0.0 || Youngs < 0.0)
        return "The face sheet's thickness and Young's modulus must not be negative.";
    if (Stress < 0.0)
        return "A face sheet under compression (negative stress) is not modelled.";
    // Either one is enough: zero stress leaves a pure plate and a zero Young's modulus a pure
    // membrane, while zero thickness removes both.
    if (!(Tension() > 0.0) && !(Rigidity() > 0.0))
        return "The face sheet has neither tension nor bending stiffness: check its thickness, stress and "
               "Young's modulus.";
    // A voltage of 0 means no pull-up load, so its separation may then keep the default 0.
    if (!std::isfinite(PullUpVoltage) || (PullUpVoltage != 0.0 && !PositiveLength(PullUpSep)))
        return "The pull-up electrode needs a positive separation.";
    for (std::size_t i = 0; i < Pads.size(); ++i)
        if (std::string problem = PadProblem(Pads[i], static_cast<int>(i)); !problem.empty())
            return problem;
    return std::nullopt;
}

std::vector<PadPiece> PadPieces(const SurfacePad& pad) {
    const double x = pad.X;
    const double y = pad.Y;
    switch (pad.Kind) {
    case Circ: {
        // The flat-topped hexagon of the display: pad.Size1 from corner to corner.
        const double a = 0.5 * pad.Size1;
        const double q = 0.25 * pad.Size1;
        // A width of 4 gives a = 2, q = 1 and h = 1.73, so all six sides are 2 long. The corners
        // run counter-clockwise.
        const double h = 0.25 * std::sqrt(3.0) * pad.Size1;
        return {
            {{{x + a, y}, {x + q, y + h}, {x - q, y + h}, {x - a, y}, {x - q, y - h}, {x + q, y - h}}, 1}};
    }
    case Rect: {
        const double w = 0.5 * pad.Size1;
        const double h = 0.5 * pad.Size2;
        return {{{{x - w, y - h}, {x + w, y - h}, {x + w, y + h}, {x - w, y + h}}, 1}};
    }
    case Ring: {
        // A ring is not convex, so it is the outer disk less the inner one: diameters 4 and 2
        // leave 4 pi - pi = 3 pi, slightly less with polygons for circles.
        std::vector<PadPiece> pieces{{CirclePolygon(x, y, 0.5 * pad.Size2, CircleCorners), 1}};
        if (pad.Size1 > 0.0)
            pieces.push_back({CirclePolygon(x, y, 0.5 * pad.Size1, CircleCorners), -1});
        return pieces;
    }
    case QuarterRing: {
        // About the mirror centre, in the quadrant the display draws it in: the signs of X and Y,
        // and +X, -Y for every other combination (zeros included).
        int sx = 1;
        int sy = -1;
        if (x > 0.0 && y > 0.0) {
            sy = 1;
        } else if (x < 0.0 && y != 0.0) {
            sx = -1;
            sy = y > 0.0 ? 1 : -1;
        }
        const double g = 0.25 * pad.Size3;
        std::vector<PadPiece> pieces{{Quarter(0.5 * pad.Size2, g, sx, sy), 1}};
        // The inner quarter is cut by the same gap lines as the outer, so only area that was added
        // is taken away.
        if (pad.Size1 > 0.0)
            pieces.push_back({Quarter(0.5 * pad.Size1, g, sx, sy), -1});
        return pieces;
    }
    default:
        // An actuator without a pad yields no pieces and so no load, but it keeps its place in the
        // numbering.
        return {};
    }
}
