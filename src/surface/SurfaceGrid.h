// SurfaceGrid: the square grid of points on which a predicted surface is given.
#pragma once

#include <vector>

// Size x Size points at the centres of equal cells covering [-HalfWidth, HalfWidth]^2 in the
// description's axes (metres). Point (column c, row r) is entry r * Size + c; row r lies at
// y = Coordinate(r), column c at x = Coordinate(c). Inside marks the points of the aperture.
struct SurfaceGrid {
    int Size = 0;
    double HalfWidth = 0.0;
    std::vector<unsigned char> Inside;
    int InsideCount = 0;
    bool Square = false; // a square aperture: every point is inside

    double Step() const { return 2.0 * HalfWidth / Size; }
    double Coordinate(int i) const { return -HalfWidth + (i + 0.5) * Step(); }
};

// The grid over a mirror of the given diameter: a circular aperture, or a square one.
SurfaceGrid MakeSurfaceGrid(int size, double diameter, bool square);
