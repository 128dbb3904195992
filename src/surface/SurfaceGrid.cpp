// SurfaceGrid: the points of the aperture.
#include "surface/SurfaceGrid.h"

SurfaceGrid MakeSurfaceGrid(int size, double diameter, bool square) {
    SurfaceGrid grid;
    grid.Size = size;
    grid.HalfWidth = 0.5 * diameter;
    grid.Square = square;
    grid.Inside.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
    const double r2 = grid.HalfWidth * grid.HalfWidth;
    for (int row = 0; row < size; ++row)
        for (int col = 0; col < size; ++col) {
            const double x = grid.Coordinate(col);
            const double y = grid.Coordinate(row);
            const bool inside = square || x * x + y * y < r2;
            grid.Inside[static_cast<std::size_t>(row * size + col)] = inside ? 1 : 0;
            grid.InsideCount += inside ? 1 : 0;
        }
    return grid;
}
