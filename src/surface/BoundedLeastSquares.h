// BoundedLeastSquares: least squares with every unknown held between 0 and 1 (Lawson-Hanson style).
#pragma once

#include <Eigen/Dense>

struct BoundedSolution {
    Eigen::VectorXd X;
    int Iterations = 0;
    bool Converged = false;
};

// Minimises x' H x / 2 - f' x subject to 0 <= x_i <= 1, for a symmetric positive semi-definite H
// (the normal matrix of a least-squares problem), by an active set: unknowns leave a bound one
// at a time, most violating first, and the free ones solve their part of the normal equations,
// stepping back to the first bound they cross (Lawson and Hanson's NNLS, with the upper bound
// of Stark and Parker's BVLS). The active set starts from a guess made a block at a time.
// Eigen has no such solver; the dense solves are Eigen's.
BoundedSolution SolveBoundedLeastSquares(const Eigen::MatrixXd& h, const Eigen::VectorXd& f);
