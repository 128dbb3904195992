// ConvexPolygon: convex polygons in the mirror plane, their clipping and areas.
#pragma once

#include <vector>

struct PlanePoint {
    double X = 0.0;
    double Y = 0.0;
};

// Vertices counter-clockwise (in x right, y down as in the description: the order only has to be
// the same for every polygon, which the makers below keep).
using ConvexPolygon = std::vector<PlanePoint>;

// Signed area by the shoelace formula; positive for the orientation the makers use.
double PolygonArea(const ConvexPolygon& polygon);

// The part of subject inside the convex polygon clip (Sutherland-Hodgman). Subject may be any
// simple polygon; the area of the result is exact, degenerate edges add nothing to it.
ConvexPolygon ClipPolygon(const ConvexPolygon& subject, const ConvexPolygon& clip);

// The part of subject on the side of the line through a and b that a counter-clockwise polygon has
// its inside on.
ConvexPolygon ClipByLine(const ConvexPolygon& subject, PlanePoint a, PlanePoint b);

// A regular polygon with n corners about (cx, cy) whose area equals that of the circle of radius r.
ConvexPolygon CirclePolygon(double cx, double cy, double r, int n);
