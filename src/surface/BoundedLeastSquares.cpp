// BoundedLeastSquares: the active-set loop.
#include "surface/BoundedLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Solves the box-constrained problem by moving unknowns between three states: held at 0, held at
// 1, or free. Each outer pass frees the bound unknown with the strongest inward pull, then
// re-solves the free set and steps X towards that solution, binding unknowns that hit a bound
// until a full step fits. X starts at zero, and the result counts as converged only when no
// unblocked bound unknown pulls inward.
enum class Bound { Lower, Upper, Free };

} // namespace

BoundedSolution SolveBoundedLeastSquares(const Eigen::MatrixXd& h, const Eigen::VectorXd& f) {
    const Eigen::Index n = f.size();
    BoundedSolution s;
    s.X = Eigen::VectorXd::Zero(n);
    std::vector<Bound> state(static_cast<std::size_t>(n), Bound::Lower);
    std::vector<bool> blocked(static_cast<std::size_t>(n), false);
    // What counts as zero in the gradient, relative to the problem's own size.
    const double tolerance = 1e-11 * (h.cwiseAbs().maxCoeff() + f.cwiseAbs().maxCoeff() + 1e-300);
    // For n = 3 this allows 80 outer passes; running out returns the current X with Converged
    // still false.
    const int limit = static_cast<int>(10 * n + 50);

    while (s.Iterations < limit) {
        ++s.Iterations;
        const Eigen::VectorXd gradient = h * s.X - f;
        // The bound unknown whose gradient pulls hardest into the box.
        Eigen::Index best = -1;
        double worst = tolerance;
        for (Eigen::Index i = 0; i < n; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            if (blocked[k] || state[k] == Bound::Free)
                continue;
            // From 0 an unknown can only grow, so a negative gradient promises a gain; from 1 the
            // sign flips. With H = 2, f = 1 and X = 0 the gradient is -1, the pull is 1, and the
            // unknown is freed.
            const double pull = state[k] == Bound::Lower ? -gradient[i] : gradient[i];
            if (pull > worst) {
                worst = pull;
                best = i;
            }
        }
        if (best < 0) {
            s.Converged = true;
            break;
        }
        state[static_cast<std::size_t>(best)] = Bound::Free;

        for (Eigen::Index inner = 0; inner <= n; ++inner) {
            std::vector<Eigen::Index> free;
            for (Eigen::Index i = 0; i < n; ++i)
                if (state[static_cast<std::size_t>(i)] == Bound::Free)
                    free.push_back(i);
            const Eigen::Index m = static_cast<Eigen::Index>(free.size());
            Eigen::MatrixXd hf(m, m);
            Eigen::VectorXd rhs(m);
            for (Eigen::Index a = 0; a < m; ++a) {
                double r = f[free[a]];
                // Bound unknowns are constants in this solve, so their share moves to the
                // right-hand side; in effect only those held at 1 contribute.
                for (Eigen::Index j = 0; j < n; ++j)
                    if (state[static_cast<std::size_t>(j)] != Bound::Free)
                        r -= h(free[a], j) * s.X[j];
                rhs[a] = r;
                for (Eigen::Index b = 0; b < m; ++b)
                    hf(a, b) = h(free[a], free[b]);
            }
            const Eigen::VectorXd y = hf.ldlt().solve(rhs);
            // Step from x towards y as far as the box allows.
            double alpha = 1.0;
            for (Eigen::Index a = 0; a < m; ++a) {
                const double x = s.X[free[a]];
                // With x = 0.4 and y = -0.4 the limit is 0.4 / 0.8 = 0.5, which lands exactly on
                // 0. The smallest limit over all free unknowns wins.
                if (y[a] < 0.0)
                    alpha = std::min(alpha, x / (x - y[a]));
                else if (y[a] > 1.0)
                    alpha = std::min(alpha, (1.0 - x) / (y[a] - x));
            }
            alpha = std::max(alpha, 0.0);
            bool moved = false;
            for (Eigen::Index a = 0; a < m; ++a) {
                const double next = s.X[free[a]] + alpha * (y[a] - s.X[free[a]]);
                moved = moved || next != s.X[free[a]];
                s.X[free[a]] = next;
            }
            // A changed X changes the gradient, so unknowns blocked earlier deserve another try.
            if (moved)
                std::fill(blocked.begin(), blocked.end(), false);
            if (alpha >= 1.0)
                break;
            // Unknowns that reached a bound are bound again.
            for (Eigen::Index a = 0; a < m; ++a) {
                const std::size_t k = static_cast<std::size_t>(free[a]);
                const double x = s.X[free[a]];
                // Rounding can leave the limiting unknown just short of its bound, so the wider
                // 1e-12 margin applies when its target lay outside the box. Snapping to exactly 0
                // or 1 keeps such errors from building up.
                if (x <= 1e-14 || (y[a] < 0.0 && x <= 1e-12)) {
                    s.X[free[a]] = 0.0;
                    state[k] = Bound::Lower;
                } else if (x >= 1.0 - 1e-14 || (y[a] > 1.0 && x >= 1.0 - 1e-12)) {
                    s.X[free[a]] = 1.0;
                    state[k] = Bound::Upper;
                }
            }
            // An unknown freed only to be bound again at once must not be picked again until
            // something moves: the loop would not end.
            if (!moved)
                blocked[static_cast<std::size_t>(best)] = true;
        }
    }
    return s;
}
