// ControlMatrix: the truncated SVD of the interaction matrix and the reconstruction through it.
#include "loop/ControlMatrix.h"

#include <algorithm>
#include <limits>
#include <string>

Result<ControlMatrix> ControlMatrix::Build(const Eigen::MatrixXd& interaction, const Eigen::MatrixXd& basis,
                                           int modesKept) {
    if (interaction.rows() == 0 || interaction.cols() == 0)
        return Failure{"The interaction matrix is empty"};
    if (basis.cols() != interaction.cols() || basis.rows() == 0)
        return Failure{"The command basis has " + std::to_string(basis.cols()) +
                       " commands, the interaction matrix " + std::to_string(interaction.cols())};
    if (!interaction.allFinite() || !basis.allFinite())
        return Failure{"The interaction matrix or the command basis holds a value that is not a number"};
    if (modesKept < 0)
        return Failure{"The number of modes kept cannot be negative"};

    ControlMatrix control;
    // BDCSVD: a 2048 x 1000 matrix takes seconds, where the one-sided Jacobi takes minutes.
    Eigen::BDCSVD<Eigen::MatrixXd> svd(interaction, Eigen::ComputeThinU | Eigen::ComputeThinV);
    control.U = svd.matrixU();
    control.Singular = svd.singularValues();
    control.V = svd.matrixV();
    control.Basis = basis;
    const double largest = control.Singular.size() > 0 ? control.Singular(0) : 0.0;
    if (!(largest > 0.0))
        return Failure{"The interaction matrix is zero: the sensor saw no change from any poke"};
    const double tolerance = largest * std::numeric_limits<double>::epsilon() *
                             static_cast<double>(std::max(interaction.rows(), interaction.cols()));
    control.Usable = 0;
    while (control.Usable < control.Singular.size() && control.Singular(control.Usable) > tolerance)
        ++control.Usable;
    control.Form(modesKept);
    return control;
}

ControlMatrix ControlMatrix::Truncated(int modesKept) const {
    ControlMatrix copy = *this;
    copy.Form(modesKept);
    return copy;
}

void ControlMatrix::Form(int modesKept) {
    Kept = modesKept <= 0 ? Usable : std::min(modesKept, Usable);
    const Eigen::VectorXd inverse = Singular.head(Kept).cwiseInverse();
    C = Basis * (V.leftCols(Kept) * inverse.asDiagonal() * U.leftCols(Kept).transpose());
}

void ControlMatrix::Reconstruct(std::span<const double> signal, std::span<double> out) const {
    const Eigen::Map<const Eigen::VectorXd> s(signal.data(), static_cast<Eigen::Index>(signal.size()));
    Eigen::Map<Eigen::VectorXd> result(out.data(), static_cast<Eigen::Index>(out.size()));
    result.noalias() = C * s;
}

Eigen::VectorXd ControlMatrix::Reconstruct(const Eigen::VectorXd& signal) const {
    return C * signal;
}
