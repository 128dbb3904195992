// MeshAssembly: small helpers both meshes use to build their sparse matrices.
#pragma once

#include "surface/SurfaceGrid.h"

#include <Eigen/SparseCore>

#include <functional>
#include <vector>

using Triplets = std::vector<Eigen::Triplet<double>>;

// A conductance c between unknowns a and b of a symmetric Laplacian.
inline void AddLink(Triplets& t, int a, int b, double c) {
    t.emplace_back(a, a, c);
    t.emplace_back(b, b, c);
    t.emplace_back(a, b, -c);
    t.emplace_back(b, a, -c);
}

// A conductance c between unknown a and the value interpolated from three others, sum of
// weight[j] w[nodes[j]]: the energy c (w_a - interpolated)^2 / 2, so the Laplacian stays symmetric.
inline void AddInterpolatedLink(Triplets& t, int a, const int (&nodes)[3], const double (&weight)[3],
                                double c) {
    const int all[4] = {a, nodes[0], nodes[1], nodes[2]};
    const double g[4] = {1.0, -weight[0], -weight[1], -weight[2]};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.emplace_back(all[i], all[j], c * g[i] * g[j]);
}

// The plate part of the operator: S A^-1 S plus the edge terms on the diagonal, where S is the
// area-weighted Laplacian and A the diagonal of cell areas.
Eigen::SparseMatrix<double> PlateOperator(const Eigen::SparseMatrix<double>& stiffness,
                                          const Eigen::VectorXd& areas, const Eigen::VectorXd& edgeDiagonal);

// One row of a sampling matrix: weights of unknowns, summed when an unknown comes twice.
struct SampleRow {
    std::vector<std::pair<int, double>> Terms;
    void Add(int unknown, double weight) {
        if (unknown >= 0 && weight != 0.0)
            Terms.emplace_back(unknown, weight);
    }
    void Add(const SampleRow& other, double factor) {
        for (const auto& [u, w] : other.Terms)
            Add(u, w * factor);
    }
};

// The sampling matrix: one row per aperture point of grid (grid order), made by rowAt(x, y).
Eigen::SparseMatrix<double> SampleAperture(const SurfaceGrid& grid, int unknowns,
                                           const std::function<SampleRow(double x, double y)>& rowAt);
