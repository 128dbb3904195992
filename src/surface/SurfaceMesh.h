// SurfaceMesh: the finite-difference meshes the plate equation is solved on (internal to the model).
#pragma once

#include "surface/ConvexPolygon.h"
#include "surface/EdgeModel.h"
#include "surface/SurfaceGrid.h"

#include <Eigen/SparseCore>

#include <functional>

// One mesh: unknown deflections at its nodes, each with a cell that carries its load.
class SurfaceMesh {
public:
    using Matrix = Eigen::SparseMatrix<double>;
    using CellVisitor = std::function<void(int cell, const ConvexPolygon& polygon, double area)>;

    virtual ~SurfaceMesh() = default;

    virtual int Unknowns() const = 0;

    // The operator of D lap^2 w - T lap w = p times each cell's area: symmetric and positive
    // definite, with w = 0 on the mesh edge, and zero slope there too when D > 0.
    virtual Matrix Operator(double rigidity, double tension) const = 0;

    // Visits every cell that may meet the disk of the given centre and radius.
    virtual void CellsNear(double cx, double cy, double radius, const CellVisitor& visit) const = 0;

    // The area of every cell.
    virtual Eigen::VectorXd CellAreas() const = 0;

    // The deflection at the grid's aperture points (in the order of the grid, inside points only)
    // from the mesh unknowns, with the edge as the model treats it.
    virtual Matrix Sampling(const SurfaceGrid& grid, const EdgeModel& edge) const = 0;
};
