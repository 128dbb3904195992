// PolarMesh: rings of cells over a circular aperture, the clamped circle being a ring of nodes.
#pragma once

#include "surface/SurfaceMesh.h"

#include <vector>

// Rings i = 1..M of nodes at radius (i - 1/2) dr, node k of a ring at angle (k + 1/2) of its
// angular step; the edge ring M + 1 lies at the mesh radius (M + 1/2) dr, where w = 0 (and, with
// bending, the slope vanishes by a mirror node beyond it). Rings near the centre have fewer nodes
// (halving while the spacing along the ring stays below 0.7 dr) so that the cells do not get needle
// thin: the plate operator's conditioning grows with the fourth power of that aspect ratio. Every
// ring's node count is a multiple of 6, so the mesh maps onto itself under 60 degree turns.
class PolarMesh final : public SurfaceMesh {
public:
    // gridSize: points across the diameter of the output grid; radius: the mesh radius.
    PolarMesh(int gridSize, double radius);

    int Unknowns() const override { return Count; }
    Matrix Operator(double rigidity, double tension) const override;
    void CellsNear(double cx, double cy, double radius, const CellVisitor& visit) const override;
    Eigen::VectorXd CellAreas() const override;
    Matrix Sampling(const SurfaceGrid& grid, const EdgeModel& edge) const override;

    int Rings() const { return M; }
    double RadialStep() const { return Dr; }
    int RingNodes(int i) const { return RingK[static_cast<std::size_t>(i)]; }

private:
    double RingRadius(int i) const { return (i - 0.5) * Dr; }
    double AngleStep(int i) const;
    int Node(int i, int k) const;
    // The symmetric, area-weighted Laplacian with w = 0 on the edge ring.
    Matrix Stiffness() const;

    int M = 0;
    double Dr = 0.0;
    double Radius = 0.0;
    std::vector<int> RingK;      // nodes of ring i (index 0 unused)
    std::vector<int> RingOffset; // first unknown of ring i
    int Count = 0;
};
