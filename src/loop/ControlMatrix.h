// ControlMatrix: the interaction matrix's truncated pseudo-inverse, from signals to V^2 commands.
#pragma once

#include "platform/Result.h"

#include <Eigen/Dense>
#include <span>

// Built once per calibration from the SVD D = U S V^T of the interaction matrix (signals x
// commands) and a command basis B (actuators x commands): C = B V_k S_k^-1 U_k^T keeps the k
// largest singular values. The SVD is kept, so another k costs no new decomposition.
class ControlMatrix {
public:
    // Fails when the matrices do not fit each other, are empty, hold a value that is not finite,
    // or the interaction matrix is all zero. modesKept 0 keeps every mode above the rank
    // tolerance (largest singular value x machine epsilon x the larger dimension); a larger
    // request than that is held to it.
    static Result<ControlMatrix> Build(const Eigen::MatrixXd& interaction, const Eigen::MatrixXd& basis,
                                       int modesKept);

    // The same decomposition keeping another number of modes.
    ControlMatrix Truncated(int modesKept) const;

    // Largest first, min(signals, commands) of them.
    const Eigen::VectorXd& SingularValues() const { return Singular; }
    // The number in use, and the number the rank tolerance allows.
    int ModesKept() const { return Kept; }
    int Rank() const { return Usable; }
    int Signals() const { return static_cast<int>(U.rows()); }
    int Actuators() const { return static_cast<int>(Basis.rows()); }
    // Actuators x signals.
    const Eigen::MatrixXd& Matrix() const { return C; }

    // The change of u = V^2 per actuator that cancels the signal: C * signal (the loop subtracts it
    // times the gain). out has Actuators() values, signal Signals().
    void Reconstruct(std::span<const double> signal, std::span<double> out) const;
    Eigen::VectorXd Reconstruct(const Eigen::VectorXd& signal) const;

private:
    ControlMatrix() = default;
    void Form(int modesKept);

    Eigen::MatrixXd U;
    Eigen::VectorXd Singular;
    Eigen::MatrixXd V;
    Eigen::MatrixXd Basis;
    Eigen::MatrixXd C;
    int Kept = 0;
    int Usable = 0;
};
