// SquareMesh: a square lattice over a square aperture whose clamped edge runs through its nodes.
#pragma once

#include "surface/SurfaceMesh.h"

// Nodes j, l = 0..N at -a + j h (h = 2a / N); the edge nodes carry w = 0, the unknowns are the
// (N - 1)^2 inner nodes. With bending, a mirror node beyond the edge makes the slope vanish.
class SquareMesh final : public SurfaceMesh {
public:
    SquareMesh(int gridSize, double halfSide);

    int Unknowns() const override { return (N - 1) * (N - 1); }
    Matrix Operator(double rigidity, double tension) const override;
    void CellsNear(double cx, double cy, double radius, const CellVisitor& visit) const override;
    Eigen::VectorXd CellAreas() const override;
    Matrix Sampling(const SurfaceGrid& grid, const EdgeModel& edge) const override;

    double Step() const { return H; }

private:
    double NodeX(int j) const { return -HalfSide + j * H; }
    // Unknown of node (j, l), or -1 on the edge.
    int Node(int j, int l) const;
    Matrix Stiffness() const;

    int N = 0;
    double HalfSide = 0.0;
    double H = 0.0;
};
