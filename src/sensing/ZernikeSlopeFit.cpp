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
        std::vector<int> rows;
        for (std::size_t k = 0; k < Count; ++k)
            if (lit[k])
                rows.push_back(static_cast<int>(k));
        const std::size_t n = rows.size();
        if (static_cast<int>(n) < Highest - 1)
            return false;
        Eigen::MatrixXd picked(static_cast<Eigen::Index>(2 * n), Slopes.cols());
        for (std::size_t i = 0; i < n; ++i) {
            picked.row(static_cast<Eigen::Index>(i)) = Slopes.row(rows[i]);
            picked.row(static_cast<Eigen::Index>(n + i)) =
                Slopes.row(static_cast<Eigen::Index>(Count) + rows[i]);
        }
        // The pseudo-inverse once per pattern; each fit is then one product.
        Solver = picked.completeOrthogonalDecomposition().pseudoInverse();
        Picked.resize(static_cast<Eigen::Index>(2 * n));
        Rows = std::move(rows);
        SolvedFor = lit;
    }
    const std::size_t n = Rows.size();
    for (std::size_t i = 0; i < n; ++i) {
        Picked(static_cast<Eigen::Index>(i)) = signal[static_cast<std::size_t>(Rows[i])];
        Picked(static_cast<Eigen::Index>(n + i)) = signal[Count + static_cast<std::size_t>(Rows[i])];
    }
    const Eigen::VectorXd c = Solver * Picked;
    coefficients.assign(static_cast<std::size_t>(Highest) + 1, 0.0);
    for (int j = 2; j <= Highest; ++j)
        coefficients[static_cast<std::size_t>(j)] = c(j - 2);
    return true;
}
