// MeshAssembly: the plate operator from the Laplacian.
#include "surface/MeshAssembly.h"

// Turns a Laplacian into a plate operator, and a per-point row callback into a sampling matrix.
// Both collect triplets and let setFromTriplets sum repeated positions, so a row may name the same
// unknown twice. PlateOperator inverts the areas, so each must be nonzero.
Eigen::SparseMatrix<double> PlateOperator(const Eigen::SparseMatrix<double>& stiffness,
                                          const Eigen::VectorXd& areas, const Eigen::VectorXd& edgeDiagonal) {
    const Eigen::VectorXd inverse = areas.cwiseInverse();
    Eigen::SparseMatrix<double> plate = stiffness * inverse.asDiagonal() * stiffness;
    Eigen::SparseMatrix<double> edge(stiffness.rows(), stiffness.cols());
    Triplets t;
    for (Eigen::Index i = 0; i < edgeDiagonal.size(); ++i)
        if (edgeDiagonal[i] != 0.0)
            t.emplace_back(static_cast<int>(i), static_cast<int>(i), edgeDiagonal[i]);
    edge.setFromTriplets(t.begin(), t.end());
    return plate + edge;
}

Eigen::SparseMatrix<double> SampleAperture(const SurfaceGrid& grid, int unknowns,
                                           const std::function<SampleRow(double x, double y)>& rowAt) {
    Triplets t;
    int out = 0;
    for (int r = 0; r < grid.Size; ++r)
        for (int c = 0; c < grid.Size; ++c) {
            // Points outside the aperture get no row: if only the first two grid points are
            // outside, the third fills row 0.
            if (!grid.Inside[static_cast<std::size_t>(r * grid.Size + c)])
                continue;
            for (const auto& [unknown, w] : rowAt(grid.Coordinate(c), grid.Coordinate(r)).Terms)
                t.emplace_back(out, unknown, w);
            ++out;
        }
    // Sized after the walk, since only then is the row count known.
    Eigen::SparseMatrix<double> sampling(out, unknowns);
    sampling.setFromTriplets(t.begin(), t.end());
    return sampling;
}
