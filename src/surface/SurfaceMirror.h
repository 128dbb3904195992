// SurfaceMirror: what the surface model needs of a mirror: its physical constants and pad shapes.
#pragma once

#include "surface/ConvexPolygon.h"

#include <optional>
#include <string>
#include <vector>

// One actuator's electrode as the display draws it (lengths in metres, from the mirror centre,
// the description's axes). Kind is the ActuatorType value; -1 is an actuator without a pad.
struct SurfacePad {
    int Kind = -1;
    double X = 0.0;
    double Y = 0.0;
    double Size1 = 0.0; // Circ: hexagon width corner to corner; Rect: width; rings: inner diameter
    double Size2 = 0.0; // Rect: height; rings: outer diameter
    double Size3 = 0.0; // QuarterRing: the gap between neighbouring quarters
    bool operator==(const SurfacePad&) const = default;
};

// SI units throughout: metres, pascals, volts.
struct SurfaceMirror {
    double Diameter = 0.0; // aperture: a circle, or a square of this side
    bool Square = false;
    double Thickness = 0.0;
    double Stress = 0.0;
    double Youngs = 0.0;
    double Poissons = 0.0;
    double Separation = 0.0;
    double PullUpVoltage = 0.0;
    double PullUpSep = 0.0;
    // Indexed by actuator number.
    std::vector<SurfacePad> Pads;
    bool operator==(const SurfaceMirror&) const = default;

    // In-plane tension T = Stress x Thickness (N/m) and bending stiffness
    // D = Youngs Thickness^3 / (12 (1 - Poissons^2)) (N m).
    double Tension() const;
    double Rigidity() const;
    // Width of the edge layer in which bending acts under tension, sqrt(D / T); infinite without
    // tension.
    double EdgeLayerWidth() const;
    // Why no surface can be computed for this mirror; nothing when it can.
    std::optional<std::string> Problem() const;
};

// The electrode area of a pad as convex pieces, each added (+1) or taken away (-1).
struct PadPiece {
    ConvexPolygon Polygon;
    int Sign = 1;
};
std::vector<PadPiece> PadPieces(const SurfacePad& pad);
