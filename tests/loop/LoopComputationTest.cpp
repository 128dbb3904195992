// Tests of the loop's computations on synthetic linear systems: push-pull calibration, the
// truncated control matrix, the integrator and its limit, the modal optimiser's parabola.
#include "LinearPlant.h"
#include "loop/ControlMatrix.h"
#include "loop/LoopIntegrator.h"
#include "loop/ModalOptimiser.h"
#include "loop/PushPullCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<double> AsVector(const Eigen::VectorXd& v) {
    return {v.data(), v.data() + v.size()};
}

Eigen::MatrixXd Calibrate(const LinearPlant& plant, double bias, double poke, const Eigen::MatrixXd& basis) {
    PushPullCalibration calibration(bias, poke, basis, static_cast<int>(plant.D.rows()));
    for (int step = 0; step < calibration.Steps(); ++step) {
        const std::vector<double> signal = AsVector(plant.Signal(calibration.Pose(step)));
        EXPECT_TRUE(calibration.Record(step, signal).Ok());
    }
    return calibration.Interaction();
}

} // namespace

TEST(PushPullCalibration, RecoversTheInteractionMatrixOfALinearPlant) {
    const LinearPlant plant = LinearPlant::Make(24, 7, 50.0, 300.0);
    const Eigen::MatrixXd measured = Calibrate(plant, 50.0, 5.0, Eigen::MatrixXd::Identity(7, 7));
    EXPECT_LT((measured - plant.D).norm(), 1e-9 * plant.D.norm());

    // Modes as commands: the columns are D times each mode, per unit of the mode.
    Eigen::MatrixXd modes = Eigen::MatrixXd::Zero(7, 2);
    modes.col(0).setConstant(1.0);
    modes.col(1) << 2.0, -1.0, 0.5, 0.0, 0.0, 1.0, -2.0;
    const Eigen::MatrixXd modal = Calibrate(plant, 50.0, 5.0, modes);
    EXPECT_LT((modal - plant.D * modes).norm(), 1e-9 * (plant.D * modes).norm());
}

TEST(PushPullCalibration, PosesStayWithinTheStepAboutTheBias) {
    Eigen::MatrixXd modes(3, 1);
    modes << 4.0, -2.0, 1.0;
    PushPullCalibration calibration(40.0, 4.0, modes, 5);
    const double step = 2 * 40.0 * 4.0;
    EXPECT_DOUBLE_EQ((calibration.Pose(0) - calibration.BiasSquares()).cwiseAbs().maxCoeff(), step);
    EXPECT_DOUBLE_EQ((calibration.Pose(1) - calibration.BiasSquares())(0), -step);
}

TEST(PushPullCalibration, RefusesPokesThatLeaveTheRangeAndBadSignals) {
    const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(3, 3);
    struct Case {
        double Bias, Poke, Limit;
        std::string Message;
    };
    const Case cases[] = {
        {0.0, 1.0, 100.0, "The bias of 0 V must lie above 0 V and below the voltage limit of 100 V"},
        {120.0, 1.0, 100.0, "The bias of 120 V must lie above 0 V and below the voltage limit of 100 V"},
        {50.0, 30.0, 100.0,
         "A poke of 30 V about a bias of 50 V does not fit 0..100 V: it must lie above 0 V and "
         "at most 25 V"},
        {90.0, 20.0, 100.0,
         "A poke of 20 V about a bias of 90 V does not fit 0..100 V: it must lie above 0 V and "
         "at most 10.5556 V"},
        {50.0, NAN, 100.0,
         "A poke of nan V about a bias of 50 V does not fit 0..100 V: it must lie above 0 V and "
         "at most 25 V"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PushPullCalibration::Check(c.Bias, c.Poke, c.Limit, identity).Error(), c.Message) << c.Poke;
    EXPECT_TRUE(PushPullCalibration::Check(50.0, 25.0, 100.0, identity).Ok());
    Eigen::MatrixXd still = Eigen::MatrixXd::Identity(3, 2);
    still.col(1).setZero();
    EXPECT_EQ(PushPullCalibration::Check(50.0, 5.0, 100.0, still).Error(),
              "Mode 1 of the basis moves no actuator");

    PushPullCalibration calibration(50.0, 5.0, identity, 4);
    EXPECT_EQ(calibration.Record(0, std::vector<double>(3, 0.0)).Error(),
              "The sensor gave 3 signals where the calibration has 4");
    EXPECT_EQ(calibration.Record(0, std::vector<double>{0.0, NAN, 0.0, 0.0}).Error(),
              "The sensor gave a signal that is not a number");
}

TEST(ControlMatrix, IsThePseudoInverseAndTruncationDropsTheSmallestSingularValues) {
    Eigen::VectorXd singular(5);
    singular << 8.0, 4.0, 2.0, 1.0, 0.01;
    const Eigen::MatrixXd d = LinearPlant::WithSingularValues(12, 5, singular);
    const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(5, 5);

    const Result<ControlMatrix> all = ControlMatrix::Build(d, identity, 0);
    ASSERT_TRUE(all.Ok()) << all.Error();
    EXPECT_LT((all->SingularValues() - singular).norm(), 1e-12);
    EXPECT_EQ(all->ModesKept(), 5);
    EXPECT_LT((all->Matrix() * d - identity).norm(), 1e-9);

    // Keeping 3: a signal along the dropped directions reconstructs to nothing, one along the
    // kept ones still comes back whole.
    const ControlMatrix three = all->Truncated(3);
    EXPECT_EQ(three.ModesKept(), 3);
    const Eigen::BDCSVD<Eigen::MatrixXd> svd(d, Eigen::ComputeThinU | Eigen::ComputeThinV);
    for (int j = 3; j < 5; ++j)
        EXPECT_LT(three.Reconstruct(Eigen::VectorXd(svd.matrixU().col(j))).norm(), 1e-12) << j;
    const Eigen::VectorXd kept = svd.matrixV().col(1);
    EXPECT_LT((three.Reconstruct(Eigen::VectorXd(d * kept)) - kept).norm(), 1e-12);
    EXPECT_EQ(ControlMatrix::Build(d, identity, 3)->Matrix(), three.Matrix());
    EXPECT_EQ(all->Truncated(9).ModesKept(), 5);

    // The span form gives the same as the vector form.
    const Eigen::VectorXd s = Eigen::VectorXd::LinSpaced(12, -1.0, 1.0);
    std::vector<double> out(5);
    three.Reconstruct(AsVector(s), out);
    EXPECT_LT((Eigen::Map<Eigen::VectorXd>(out.data(), 5) - three.Reconstruct(s)).norm(), 1e-15);
}

TEST(ControlMatrix, LeavesOutModesBelowTheRankToleranceAndRefusesUnusableInput) {
    Eigen::VectorXd singular(4);
    singular << 3.0, 2.0, 1.0, 0.0;
    const Result<ControlMatrix> deficient = ControlMatrix::Build(
        LinearPlant::WithSingularValues(6, 4, singular), Eigen::MatrixXd::Identity(4, 4), 0);
    ASSERT_TRUE(deficient.Ok());
    EXPECT_EQ(deficient->Rank(), 3);
    EXPECT_EQ(deficient->ModesKept(), 3);
    EXPECT_TRUE(deficient->Matrix().allFinite());

    Eigen::MatrixXd withNan = Eigen::MatrixXd::Identity(3, 3);
    withNan(1, 2) = NAN;
    struct Case {
        Eigen::MatrixXd Interaction, Basis;
        std::string Message;
    };
    const Case cases[] = {
        {Eigen::MatrixXd(0, 0), Eigen::MatrixXd(0, 0), "The interaction matrix is empty"},
        {Eigen::MatrixXd::Identity(3, 3), Eigen::MatrixXd::Identity(3, 2),
         "The command basis has 2 commands, the interaction matrix 3"},
        {withNan, Eigen::MatrixXd::Identity(3, 3),
         "The interaction matrix or the command basis holds a value that is not a number"},
        {Eigen::MatrixXd::Zero(3, 3), Eigen::MatrixXd::Identity(3, 3),
         "The interaction matrix is zero: the sensor saw no change from any poke"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControlMatrix::Build(c.Interaction, c.Basis, 0).Error(), c.Message);
}

TEST(LoopIntegrator, ClosedOnALinearPlantTheResidualFallsTenfoldWithinTwentyIterations) {
    const double limit = 100.0, bias = 50.0;
    const LinearPlant plant = LinearPlant::Make(40, 9, bias, 1500.0);
    const Result<ControlMatrix> control = ControlMatrix::Build(
        Calibrate(plant, bias, 5.0, Eigen::MatrixXd::Identity(9, 9)), Eigen::MatrixXd::Identity(9, 9), 0);
    ASSERT_TRUE(control.Ok());

    LoopIntegrator integrator(plant.U0, plant.U0);
    std::vector<double> volts(9), correction(9);
    const double start = plant.Signal(plant.U0).norm();
    double residual = start;
    for (int i = 0; i < 20; ++i) {
        const std::vector<double> s = AsVector(plant.Signal(integrator.Squares()));
        control->Reconstruct(s, correction);
        integrator.Step(correction, 0.3, 0.0, limit, volts);
        residual = plant.Signal(integrator.Squares()).norm();
    }
    EXPECT_LT(residual, start / 10.0);
}

TEST(LoopIntegrator, LeakPullsTheStateTowardTheBias) {
    const Eigen::VectorXd bias = Eigen::VectorXd::Constant(2, 2500.0);
    Eigen::VectorXd start(2);
    start << 4900.0, 100.0;
    LoopIntegrator integrator(bias, start);
    std::vector<double> volts(2);
    const std::vector<double> none(2, 0.0);
    for (int i = 0; i < 10; ++i)
        integrator.Step(none, 0.3, 0.1, 100.0, volts);
    const Eigen::VectorXd expected = bias + std::pow(0.9, 10) * (start - bias);
    EXPECT_LT((integrator.Squares() - expected).norm(), 1e-9);
}

TEST(LoopIntegrator, VoltagesNeverPassTheLimitEvenWhenItIsLoweredBetweenIterations) {
    const Eigen::VectorXd bias = Eigen::VectorXd::Constant(3, 2500.0);
    LoopIntegrator integrator(bias, bias);
    std::vector<double> volts(3);
    // A correction that drives actuator 0 up, 1 down and leaves 2 alone.
    const std::vector<double> correction{-3000.0, 3000.0, 0.0};
    const double limits[] = {100.0, 100.0, 60.0, 60.0, 30.0, 80.0, 0.0, 100.0};
    for (double limit : limits) {
        integrator.Step(correction, 0.5, 0.0, limit, volts);
        for (double v : volts) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, limit);
        }
        // The state holds what the mirror got: no wind-up past the limit.
        EXPECT_LE(integrator.Squares().maxCoeff(), limit * limit);
    }
    // Raised again, the loop drives on from what the mirror had, up to the new limit.
    for (int i = 0; i < 10; ++i)
        integrator.Step(correction, 0.5, 0.0, 100.0, volts);
    EXPECT_EQ(volts[0], 100.0);
    EXPECT_EQ(volts[1], 0.0);

    EXPECT_EQ(LoopIntegrator::Volts(NAN, 100.0), 0.0);
    EXPECT_EQ(LoopIntegrator::Volts(INFINITY, 100.0), 100.0);
    EXPECT_EQ(LoopIntegrator::Volts(-4.0, 100.0), 0.0);
    EXPECT_EQ(LoopIntegrator::Volts(2500.0, -5.0), 0.0);
    EXPECT_EQ(LoopIntegrator::Volts(2500.0, 100.0), 50.0);
}

TEST(ModalOptimiser, AmplitudesAreEvenAndHoldZero) {
    EXPECT_EQ(ModalOptimiser::Amplitudes(1.0, 5), (std::vector<double>{-1.0, -0.5, 0.0, 0.5, 1.0}));
    EXPECT_EQ(ModalOptimiser::Amplitudes(2.0, 3), (std::vector<double>{-2.0, 0.0, 2.0}));
    EXPECT_EQ(ModalOptimiser::Amplitudes(3.0, 4), (std::vector<double>{-3.0, -1.0, 1.0, 3.0}));
}

TEST(ModalOptimiser, PicksTheParabolasPeakWithinTheRangeOrTheBestImage) {
    struct Case {
        const char* Name;
        std::vector<double> Amplitudes;
        double (*Metric)(double);
        double Best;
    };
    const std::vector<double> five = ModalOptimiser::Amplitudes(1.0, 5);
    const Case cases[] = {
        {"peak inside", five, [](double a) { return 0.8 - 2.0 * (a - 0.3) * (a - 0.3); }, 0.3},
        {"peak with three images", ModalOptimiser::Amplitudes(1.0, 3),
         [](double a) { return 0.5 - (a + 0.45) * (a + 0.45); }, -0.45},
        {"uneven amplitudes",
         {-0.7, -0.1, 0.2, 0.9},
         [](double a) { return 3.0 - (a - 0.15) * (a - 0.15); },
         0.15},
        {"peak beyond the range is held to it", five, [](double a) { return 1.0 - (a - 2.0) * (a - 2.0); },
         1.0},
        {"inverted parabola: the best image", five, [](double a) { return 0.2 + (a - 0.3) * (a - 0.3); },
         -1.0},
        {"a line: its better end", five, [](double a) { return 0.5 + 0.1 * a; }, 1.0},
        {"flat top: move nothing", five, [](double) { return 0.42; }, 0.0},
        {"flat top without zero: nearest it", {0.5, 1.0, 1.5}, [](double) { return 0.42; }, 0.5},
    };
    for (const Case& c : cases) {
        std::vector<double> metrics;
        for (double a : c.Amplitudes)
            metrics.push_back(c.Metric(a));
        EXPECT_NEAR(ModalOptimiser::BestAmplitude(c.Amplitudes, metrics), c.Best, 1e-9) << c.Name;
    }
}

TEST(ModalOptimiser, FindsTheOptimumOfAQuadraticMetricModeByMode) {
    // Metric = 1 - |W (u - u*)|^2 with orthogonal modes: one pass over them reaches u*.
    std::vector<Eigen::VectorXd> modes{Eigen::VectorXd::Unit(3, 0) * 100.0,
                                       Eigen::VectorXd::Unit(3, 1) * 100.0,
                                       Eigen::VectorXd::Unit(3, 2) * 100.0};
    const ModalOptimiser optimiser(modes);
    Eigen::VectorXd best(3);
    best << 2600.0, 2450.0, 2530.0;
    auto metric = [&](const Eigen::VectorXd& u) { return 1.0 - 1e-6 * (u - best).squaredNorm(); };
    Eigen::VectorXd u = Eigen::VectorXd::Constant(3, 2500.0);
    const std::vector<double> amplitudes = ModalOptimiser::Amplitudes(1.0, 5);
    for (int mode = 0; mode < optimiser.Modes(); ++mode) {
        std::vector<double> metrics;
        for (double a : amplitudes)
            metrics.push_back(metric(optimiser.Trial(u, mode, a)));
        u = optimiser.Trial(u, mode, ModalOptimiser::BestAmplitude(amplitudes, metrics));
    }
    EXPECT_LT((u - best).norm(), 1e-6);
}
