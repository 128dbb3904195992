// ZernikeSlopeFit: the Zernike terms of a wavefront fitted by least squares to its measured slopes.
#include "sensing/ZernikeSlopeFit.h"

#include "sensing/PupilZernike.h"

#include <algorithm>

ZernikeSlopeFit::ZernikeSlopeFit(const LensletSlopes& subapertures, double radiusUm, int highestTerm)
    : Highest(std::max(highestTerm, 1)), Count(subapertures.Count()),
      Slopes(static_cast<Eigen::Index>(2 * Count), static_cast<Eigen::Index>(Highest - 1)) {
    for (int j = 2; j <= Highest; ++j) {
        const std::vector<LensletSlopes::Slope> s =
            subapertures.Slopes([j](double u, double v) { return PupilZernike(j, u, v); });
        for (std::size_t k = 0; k < Count; ++k) {
            Slopes(static_cast<Eigen::Index>(k), j - 2) = s[k].U / radiusUm;
            Slopes(static_cast<Eigen::Index>(Count + k), j - 2) = s[k].V / radiusUm;
        }
    }
    Gram = Slopes.transpose() * Slopes;
}

int ZernikeSlopeFit::SupportedTerms(int lenslets, int subapertures) {
    int order = 0;
    while (order + 1 <= std::min(10, lenslets / 2) && ZernikeTermsUpToOrder(order + 1) - 1 <= subapertures)
        ++order;
    return ZernikeTermsUpToOrder(order);
}

bool ZernikeSlopeFit::Fit(const std::vector<double>& signal, const std::vector<bool>& lit,
                          std::vector<double>& coefficients) {
    if (Highest < 2)
        return false;
    if (lit != SolvedFor) {
        // The normal equations of the lit rows: the whole Gram matrix less the unlit rows' part,
        // or built from the lit rows when they are fewer.
        const auto count = static_cast<std::size_t>(std::count(lit.begin(), lit.end(), true));
        const auto terms = static_cast<std::size_t>(Highest - 1);
        Eigen::MatrixXd normal;
        if (count >= Count / 2) {
            normal = Gram;
            for (std::size_t k = 0; k < Count; ++k)
                if (!lit[k]) {
                    const auto x = Slopes.row(static_cast<Eigen::Index>(k)),
                               y = Slopes.row(static_cast<Eigen::Index>(Count + k));
                    normal.noalias() -= x.transpose() * x + y.transpose() * y;
                }
        } else {
            normal = Eigen::MatrixXd::Zero(Gram.rows(), Gram.cols());
            for (std::size_t k = 0; k < Count; ++k)
                if (lit[k]) {
                    const auto x = Slopes.row(static_cast<Eigen::Index>(k)),
                               y = Slopes.row(static_cast<Eigen::Index>(Count + k));
                    normal.noalias() += x.transpose() * x + y.transpose() * y;
                }
        }
        Solver.compute(normal);
        // Too few lit sub-apertures, or ones that cannot tell the terms apart.
        Solvable =
            count >= terms && Solver.info() == Eigen::Success && Solver.isPositive() && Solver.rcond() > 1e-9;
        SolvedFor = lit;
    }
    if (!Solvable)
        return false;
    // An unlit sub-aperture's slopes are 0 in the signal, so its rows add nothing here.
    Eigen::VectorXd s(static_cast<Eigen::Index>(2 * Count));
    for (std::size_t i = 0; i < 2 * Count; ++i)
        s(static_cast<Eigen::Index>(i)) = lit[i % Count] ? signal[i] : 0.0;
    const Eigen::VectorXd c = Solver.solve(Slopes.transpose() * s);
    coefficients.assign(static_cast<std::size_t>(Highest) + 1, 0.0);
    for (int j = 2; j <= Highest; ++j)
        coefficients[static_cast<std::size_t>(j)] = c(j - 2);
    return true;
}
