// Tests of the bounded least squares and of the inverse from a shape to voltages.
#include "surface/SurfaceInverse.h"

#include "SurfaceTestMirrors.h"
#include "surface/BoundedLeastSquares.h"

#include <gtest/gtest.h>

#include <random>

using namespace surface_test;

namespace {

// The optimality conditions of the box problem: zero gradient inside, pointing out at a bound.
void ExpectOptimal(const Eigen::MatrixXd& h, const Eigen::VectorXd& f, const Eigen::VectorXd& x) {
    // This is the gradient of half x'Hx minus f'x. At the lower bound it may be positive, since
    // moving up would only make things worse; at the upper bound it may be negative for the
    // mirrored reason.
    const Eigen::VectorXd g = h * x - f;
    // Scaled by the largest entries, so that the same relative accuracy is asked of small and
    // large problems.
    const double tol = 1e-8 * (h.cwiseAbs().maxCoeff() + f.cwiseAbs().maxCoeff());
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        ASSERT_GE(x[i], 0.0);
        ASSERT_LE(x[i], 1.0);
        // The exact comparison expects the solver to put a fixed unknown precisely on its bound. A
        // value slightly off it is treated as free and must have a gradient near zero.
        if (x[i] == 0.0)
            EXPECT_GE(g[i], -tol) << i;
        else if (x[i] == 1.0)
            EXPECT_LE(g[i], tol) << i;
        else
            EXPECT_NEAR(g[i], 0.0, tol) << i;
    }
}

// The mean is removed first, so a constant offset does not count as error. For the values 1 and 3
// the mean is 2 and the result is 1.
double RmsAboutMean(const Eigen::VectorXd& v) {
    return std::sqrt((v.array() - v.mean()).square().mean());
}

} // namespace

TEST(BoundedLeastSquares, FindsTheBoxOptimum) {
    struct Case {
        Eigen::MatrixXd H;
        Eigen::VectorXd F;
        Eigen::VectorXd Expected;
    };
    std::vector<Case> cases;
    cases.push_back(
        {Eigen::MatrixXd::Identity(3, 3), Eigen::Vector3d(0.5, -1.0, 2.0), Eigen::Vector3d(0.5, 0.0, 1.0)});
    Eigen::MatrixXd coupled(2, 2);
    coupled << 2.0, 1.0, 1.0, 2.0;
    cases.push_back({coupled, Eigen::Vector2d(1.0, 1.0), Eigen::Vector2d(1.0 / 3.0, 1.0 / 3.0)});
    // The second unknown alone would go negative; with the first fixed at 0 it is 0.5.
    cases.push_back({coupled, Eigen::Vector2d(-1.0, 1.0), Eigen::Vector2d(0.0, 0.5)});
    for (const Case& c : cases) {
        const BoundedSolution s = SolveBoundedLeastSquares(c.H, c.F);
        EXPECT_TRUE(s.Converged);
        EXPECT_TRUE(s.X.isApprox(c.Expected, 1e-12)) << s.X.transpose();
    }
    // Random, ill-conditioned normal matrices of least-squares problems; singular ones where
    // there are more unknowns than equations, as with a mirror's piston.
    struct Shape {
        int Rows, Unknowns;
        double Spread; // of the right-hand side: the larger, the more unknowns end at a bound
    };
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 32; ++trial) {
        const Shape shape = std::vector<Shape>{{40, 12, 3.0},
                                               {300, 150, 20.0},
                                               {60, 90, 5.0},
                                               {200, 120, 0.3}}[static_cast<std::size_t>(trial % 4)];
        Eigen::MatrixXd a(shape.Rows, shape.Unknowns);
        for (Eigen::Index i = 0; i < a.size(); ++i)
            a.data()[i] = normal(random);
        a.col(3) = a.col(2) + 1e-4 * a.col(3);
        Eigen::VectorXd b(shape.Rows);
        for (Eigen::Index i = 0; i < b.size(); ++i)
            b[i] = shape.Spread * normal(random);
        const Eigen::MatrixXd h = a.transpose() * a;
        const Eigen::VectorXd f = a.transpose() * b;
        const BoundedSolution s = SolveBoundedLeastSquares(h, f);
        EXPECT_TRUE(s.Converged);
        ExpectOptimal(h, f, s.X);
    }
}

class SurfaceInverseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A gap three times the demo mirror's, so that every voltage up to the limits below keeps the
        // sheet within the linear model's range (a third of the gap).
        SurfaceMirror mirror = HexagonalMembrane(37);
        mirror.Separation *= 3.0;
        SurfaceModel::BuildResult built = SurfaceModel::Build(mirror, {32});
        ASSERT_NE(built.Model, nullptr) << built.Error;
        Model = std::move(built.Model);
        Inverse = std::make_unique<SurfaceInverse>(*Model);
        Fitter = std::make_unique<ZernikeFitter>(Model->Grid());
    }
    std::unique_ptr<SurfaceModel> Model;
    std::unique_ptr<SurfaceInverse> Inverse;
    std::unique_ptr<ZernikeFitter> Fitter;
};

TEST_F(SurfaceInverseTest, TheSurfaceOfKnownVoltagesGivesVoltagesThatMakeIt) {
    // The formula spreads the voltages over 10 to 189, for example 10, 47 and 84 for the first
    // three. All stay below the limit of 200 used later, so the target is within reach.
    std::vector<double> known(37);
    for (int i = 0; i < 37; ++i)
        known[static_cast<std::size_t>(i)] = (i * 37) % 180 + 10;
    // Predict takes squared voltages, because the electrostatic pull grows with the square of the
    // voltage.
    Eigen::VectorXd squares(37);
    for (int i = 0; i < 37; ++i)
        squares[i] = known[static_cast<std::size_t>(i)] * known[static_cast<std::size_t>(i)];
    const Eigen::VectorXd target = Inverse->Predict(squares);

    const InverseResult r = Inverse->Solve(target, 200);
    EXPECT_TRUE(r.Converged);
    // The answer is in whole volts, so a small residual is allowed: one percent of the target's
    // own variation.
    EXPECT_LT(r.ResidualRms, 0.01 * RmsAboutMean(target));
    EXPECT_DOUBLE_EQ(r.RequestedRms, RmsAboutMean(target));
    // The result is the surface model's own: the same through a fresh solve.
    std::vector<double> found(r.Volts.begin(), r.Volts.end());
    const std::vector<double> direct = Model->Surface(found);
    // The direct surface covers the full grid with NaN outside the aperture. Only the inside
    // points are kept, in grid order, to line up with the target vector.
    Eigen::VectorXd inside(Model->Grid().InsideCount);
    Eigen::Index next = 0;
    for (double v : direct)
        if (!std::isnan(v))
            inside[next++] = v;
    EXPECT_NEAR(RmsAboutMean(inside - target), r.ResidualRms, 1e-6 * RmsAboutMean(target));
}

TEST_F(SurfaceInverseTest, ShapesBeyondReachAreApproximatedWithinTheVoltageRange) {
    struct Case {
        const char* Name;
        int Term;
        double Micrometres;
        int Limit;
    };
    // A defocus with the centre below the clamped edge needs pushing: the electrodes only pull.
    // A deep bowl needs more than the limit; tilts need both.
    const Case cases[] = {{"pushing defocus", 2, 1.0, 200},
                          {"deep bowl", 2, -30.0, 100},
                          {"tilt", 0, 2.0, 150},
                          {"coma", 5, -0.5, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ZernikeCoefficients target;
        // The table gives micrometres and the coefficients are in metres, so -30 becomes -30e-6.
        target.Terms[static_cast<std::size_t>(c.Term)] = c.Micrometres * 1e-6;
        const InverseResult r = Inverse->Solve(*Fitter, target, c.Limit);
        EXPECT_TRUE(r.Converged);
        ASSERT_EQ(r.Volts.size(), 37u);
        for (int v : r.Volts) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, c.Limit);
        }
        // Leaving the membrane flat would miss the whole request, so an answer must not be worse
        // than that. The tiny factor allows for rounding.
        EXPECT_LE(r.ResidualRms, r.RequestedRms * (1.0 + 1e-9));
        EXPECT_GT(r.ResidualRms, 0.0);
    }
    // The deep bowl needs the limit on some actuators.
    ZernikeCoefficients bowl;
    bowl.Terms[2] = -30e-6;
    const InverseResult deep = Inverse->Solve(*Fitter, bowl, 100);
    // The range check above would also accept voltages that all stay below the limit. This
    // requires at least one to sit exactly on 100.
    EXPECT_NE(std::find(deep.Volts.begin(), deep.Volts.end(), 100), deep.Volts.end());
}

TEST_F(SurfaceInverseTest, AReachableDefocusIsMadeClosely) {
    ZernikeCoefficients bowl;
    // The same term as the deep bowl but sixty times smaller and with a limit of 250, so the
    // residual must fall below a tenth of the request.
    bowl.Terms[2] = -0.5e-6;
    const InverseResult r = Inverse->Solve(*Fitter, bowl, 250);
    EXPECT_TRUE(r.Converged);
    EXPECT_LT(r.ResidualRms, 0.1 * r.RequestedRms);
}
