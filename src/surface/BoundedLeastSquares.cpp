// BoundedLeastSquares: the active-set loop, started from a guessed active set.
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

struct FreePart {
    std::vector<Eigen::Index> Free; // the free unknowns, in order
    Eigen::VectorXd Optimum;        // their optimum with every other unknown held where it is
};

FreePart SolveFreePart(const Eigen::MatrixXd& h, const Eigen::VectorXd& f, const std::vector<Bound>& state,
                       const Eigen::VectorXd& x) {
    const Eigen::Index n = f.size();
    FreePart part;
    std::vector<Eigen::Index> held;
    for (Eigen::Index i = 0; i < n; ++i)
        (state[static_cast<std::size_t>(i)] == Bound::Free ? part.Free : held).push_back(i);
    const Eigen::Index m = static_cast<Eigen::Index>(part.Free.size());
    Eigen::MatrixXd hf(m, m);
    Eigen::VectorXd rhs(m);
    for (Eigen::Index a = 0; a < m; ++a) {
        double r = f[part.Free[a]];
        for (Eigen::Index j : held)
            r -= h(part.Free[a], j) * x[j];
        rhs[a] = r;
        for (Eigen::Index b = 0; b < m; ++b)
            hf(a, b) = h(part.Free[a], part.Free[b]);
    }
    part.Optimum = hf.ldlt().solve(rhs);
    return part;
}

} // namespace

BoundedSolution SolveBoundedLeastSquares(const Eigen::MatrixXd& h, const Eigen::VectorXd& f) {
    const Eigen::Index n = f.size();
    BoundedSolution s;
    s.X = Eigen::VectorXd::Zero(n);
    std::vector<Bound> state(static_cast<std::size_t>(n), Bound::Lower);
    std::vector<bool> blocked(static_cast<std::size_t>(n), false);
    // What counts as zero in the gradient, relative to the problem's own size.
    const double tolerance = 1e-11 * (h.cwiseAbs().maxCoeff() + f.cwiseAbs().maxCoeff() + 1e-300);
    const int limit = static_cast<int>(10 * n + 50);

    // A guess of which unknowns end at a bound (block pivoting, as Judice and Pires do for box
    // problems): solve for the free ones, bind those outside the box, free the bound ones whose
    // gradient pulls inwards, and repeat. It may not settle, so it only guesses; the active set
    // below then finishes from the guess. Unknowns leave and join the set a block at a time
    // here, where the active set moves one at a time: with a thousand unknowns, that is under
    // a second instead of several.
    for (int round = 0; round < 12; ++round) {
        const FreePart part = SolveFreePart(h, f, state, s.X);
        if (!part.Optimum.allFinite())
            break;
        Eigen::VectorXd trial = s.X;
        for (std::size_t a = 0; a < part.Free.size(); ++a)
            trial[part.Free[a]] = part.Optimum[static_cast<Eigen::Index>(a)];
        const Eigen::VectorXd gradient = h * trial - f;
        bool changed = false;
        for (Eigen::Index i = 0; i < n; ++i) {
            Bound& bound = state[static_cast<std::size_t>(i)];
            const Bound before = bound;
            if (bound == Bound::Free && trial[i] < 0.0)
                bound = Bound::Lower;
            else if (bound == Bound::Free && trial[i] > 1.0)
                bound = Bound::Upper;
            else if ((bound == Bound::Lower && gradient[i] < -tolerance) ||
                     (bound == Bound::Upper && gradient[i] > tolerance))
                bound = Bound::Free;
            changed = changed || bound != before;
        }
        // The active set needs a point inside the box.
        for (Eigen::Index i = 0; i < n; ++i) {
            const Bound bound = state[static_cast<std::size_t>(i)];
            s.X[i] = bound == Bound::Lower   ? 0.0
                     : bound == Bound::Upper ? 1.0
                                             : std::clamp(trial[i], 0.0, 1.0);
        }
        if (!changed)
            break;
    }

    // Brings the free unknowns to the optimum of their part of the problem, binding again those
    // that reach a bound on the way. `freed` is the unknown just released, or -1.
    const auto settle = [&](Eigen::Index freed) {
        for (Eigen::Index inner = 0; inner <= n; ++inner) {
            const FreePart part = SolveFreePart(h, f, state, s.X);
            const std::vector<Eigen::Index>& free = part.Free;
            const Eigen::VectorXd& y = part.Optimum;
            const Eigen::Index m = static_cast<Eigen::Index>(free.size());
            // Step from x towards y as far as the box allows.
            double alpha = 1.0;
            for (Eigen::Index a = 0; a < m; ++a) {
                const double x = s.X[free[a]];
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
            if (moved)
                std::fill(blocked.begin(), blocked.end(), false);
            if (alpha >= 1.0)
                break;
            // Unknowns that reached a bound are bound again.
            for (Eigen::Index a = 0; a < m; ++a) {
                const std::size_t k = static_cast<std::size_t>(free[a]);
                const double x = s.X[free[a]];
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
            if (!moved && freed >= 0)
                blocked[static_cast<std::size_t>(freed)] = true;
        }
    };
    settle(-1);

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
        settle(best);
    }
    return s;
}
