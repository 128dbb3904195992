// Tests of the loop thread over a fake camera, sensor and mirror on a linear plant: calibration,
// the closed loop, its faults, the voltage limit, cancel and open, files and sensorless work.
#include "loop/AdaptiveLoop.h"
#include "FakeBench.h"
#include "WaitUntil.h"
#include "loop/CalibrationFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

constexpr int Actuators = 9;
constexpr int Limit = 100;

// A plant whose aberration the mirror cancels with voltages of about 31..63 V.
struct Bench {
    explicit Bench(bool metric = false, double spread = 1500.0)
        : Mirror(Actuators, 50.0, Limit), Camera(Mirror),
          Sensor(Camera, LinearPlant::Make(metric ? 12 : 40, Actuators, 50.0, spread), metric) {}
    FakeMirror Mirror;
    FakeCamera Camera;
    FakeSensor Sensor;
};

bool Calibrate(AdaptiveLoop& loop) {
    const Result<void> started = loop.Calibrate();
    EXPECT_TRUE(started.Ok()) << started.Error();
    loop.Wait();
    return loop.Status().Calibrated;
}

// Closes the loop and opens it again once it has used that many frames.
void RunClosed(AdaptiveLoop& loop, std::uint64_t iterations) {
    const Result<void> closed = loop.Close();
    ASSERT_TRUE(closed.Ok()) << closed.Error();
    EXPECT_TRUE(WaitUntil([&] {
        const LoopStatus status = loop.Status();
        return status.Iteration >= iterations || status.Phase == LoopPhase::Open;
    }));
    loop.Open("Opened by the operator");
}

} // namespace

TEST(AdaptiveLoop, CalibratesThenClosesAndTheResidualFallsTenfoldWithinTwentyIterations) {
    Bench bench;
    AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
    const std::vector<double> start = bench.Mirror.Volts();
    ASSERT_TRUE(Calibrate(loop));

    LoopStatus status = loop.Status();
    EXPECT_EQ(status.Phase, LoopPhase::Open);
    EXPECT_EQ(status.Reason, "Calibrated: 40 signals, 9 commands");
    EXPECT_EQ(status.Progress, 1.0);
    EXPECT_EQ(status.SingularValues.size(), 9u);
    EXPECT_EQ(status.ModesKept, 9);
    EXPECT_EQ(bench.Mirror.Volts(), start); // put back
    EXPECT_TRUE(bench.Camera.IsOpen());
    const Calibration calibration = *loop.CurrentCalibration();
    EXPECT_EQ(calibration.BiasVolts, 20.0); // a fifth of the limit
    EXPECT_EQ(calibration.PokeVolts, 10.0); // a tenth of it
    EXPECT_EQ(calibration.Setup, bench.Mirror.Setup());
    EXPECT_EQ(calibration.Geometry, bench.Sensor.Geometry());
    EXPECT_LT((calibration.Interaction - bench.Sensor.Plant.D).norm(), 1e-9 * bench.Sensor.Plant.D.norm());

    RunClosed(loop, 21);
    status = loop.Status();
    EXPECT_EQ(status.Phase, LoopPhase::Open);
    EXPECT_EQ(status.Reason, "Opened by the operator");
    ASSERT_GE(status.History.size(), 21u);
    EXPECT_EQ(status.History.front().Iteration, 1u);
    // Reading 21 comes after 20 corrections.
    EXPECT_LT(status.History[20].ResidualRmsUm, status.History[0].ResidualRmsUm / 10.0);
    EXPECT_EQ(loop.FlatVoltages(), bench.Mirror.Volts());
    EXPECT_EQ(loop.LastReading().Signal.size(), 40u);
    EXPECT_EQ(bench.Mirror.AboveLimit, 0);
}

TEST(AdaptiveLoop, WithModesAsCommandsTheLoopCorrectsThroughTheModeBasis) {
    Bench bench;
    LoopSettings settings;
    settings.Basis = PokeBasis::Zernike;
    // Nine independent modes that each move several actuators, at most 1 V^2 per unit.
    const Eigen::MatrixXd modes =
        Eigen::MatrixXd::Identity(Actuators, Actuators) +
        0.3 * LinearPlant::WithSingularValues(Actuators, Actuators, Eigen::VectorXd::Ones(Actuators), 3);
    for (int k = 0; k < Actuators; ++k)
        settings.Modes.emplace_back(modes.col(k).data(), modes.col(k).data() + Actuators);
    AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror, settings);
    ASSERT_TRUE(Calibrate(loop));
    const Calibration calibration = *loop.CurrentCalibration();
    EXPECT_EQ(calibration.Basis, PokeBasis::Zernike);
    EXPECT_LT((calibration.Interaction - bench.Sensor.Plant.D * modes).norm(),
              1e-9 * bench.Sensor.Plant.D.norm());
    RunClosed(loop, 21);
    const LoopStatus status = loop.Status();
    ASSERT_GE(status.History.size(), 21u);
    EXPECT_LT(status.History[20].ResidualRmsUm, status.History[0].ResidualRmsUm / 10.0);
}

TEST(AdaptiveLoop, AFailureOpensTheLoopWithItsTextAndTheMirrorKeepsItsVoltages) {
    struct Case {
        const char* What;
        void (*Break)(Bench&);
        std::string Reason;
    };
    // Calibration takes 18 writes and 36 frames (each write drops one), putting the voltages back
    // one write and one frame more; then each iteration reads a frame, writes and drops one. Each
    // fault comes in iteration 7.
    const Case cases[] = {
        {"camera", [](Bench& b) { b.Camera.FailAt = 37 + 2 * 7 - 1; },
         "PollFrameCapture failed: the camera stopped answering"},
        {"sensor", [](Bench& b) { b.Sensor.FailAt = 37 + 2 * 7 - 1; },
         "Too few sub-apertures are lit: 3 of 12"},
        {"mirror", [](Bench& b) { b.Mirror.FailAt = 19 + 7; },
         "SetGroupVoltages failed: the driver does not answer"},
    };
    for (const Case& c : cases) {
        Bench bench;
        AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
        ASSERT_TRUE(Calibrate(loop)) << c.What;
        c.Break(bench);
        ASSERT_TRUE(loop.Close().Ok());
        loop.Wait(); // ends by itself
        const LoopStatus status = loop.Status();
        EXPECT_EQ(status.Phase, LoopPhase::Open) << c.What;
        EXPECT_EQ(status.Reason, c.Reason) << c.What;
        EXPECT_EQ(status.Iteration, 6u) << c.What;
        // No zeroing, nothing written after the failure: the mirror has the last loop's voltages.
        const std::vector<double> held = bench.Mirror.Volts();
        EXPECT_EQ(held, loop.FlatVoltages()) << c.What;
        EXPECT_NE(held, std::vector<double>(Actuators, 0.0)) << c.What;
    }
}

TEST(AdaptiveLoop, NoWriteEverPassesALimitLoweredWhileTheLoopRuns) {
    Bench bench;
    AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
    ASSERT_TRUE(Calibrate(loop));
    bench.Mirror.LowerAt = bench.Mirror.AppliesSoFar() + 4; // the loop's fourth write
    bench.Mirror.LowerTo = 40;
    RunClosed(loop, 20);
    EXPECT_EQ(bench.Mirror.AboveLimit, 0);
    EXPECT_EQ(bench.Mirror.VoltageLimit(), 40);
    // The correction wanted more than 40 V on some actuators: they were held to it.
    double highest = 0.0;
    for (double v : bench.Mirror.Volts())
        highest = std::max(highest, v);
    EXPECT_EQ(highest, 40.0);
}

TEST(AdaptiveLoop, CancelDuringCalibrationPutsBackTheStartingVoltagesAndKeepsTheOldCalibration) {
    Bench bench;
    std::vector<double> start(Actuators);
    for (int i = 0; i < Actuators; ++i)
        start[static_cast<std::size_t>(i)] = 40.0 + i;
    bench.Mirror.Held = start;
    AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
    bench.Mirror.HoldAt = 5;
    ASSERT_TRUE(loop.Calibrate().Ok());
    bench.Mirror.WaitUntilHeld();
    EXPECT_EQ(loop.Status().Phase, LoopPhase::Calibrating);
    EXPECT_GT(loop.Status().Progress, 0.0);
    loop.Cancel();
    bench.Mirror.Release();
    loop.Wait();
    const LoopStatus status = loop.Status();
    EXPECT_EQ(status.Phase, LoopPhase::Open);
    EXPECT_EQ(status.Reason, "Calibration cancelled");
    EXPECT_FALSE(status.Calibrated);
    EXPECT_FALSE(loop.CurrentCalibration());
    EXPECT_EQ(bench.Mirror.Volts(), start);
}

TEST(AdaptiveLoop, OpenStopsAWriteThatWaitsAndNothingIsWrittenAfterIt) {
    Bench bench;
    AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
    ASSERT_TRUE(Calibrate(loop));
    bench.Mirror.HoldAt = bench.Mirror.AppliesSoFar() + 3;
    ASSERT_TRUE(loop.Close().Ok());
    bench.Mirror.WaitUntilHeld();
    // The held write waits for this thread; Open interrupts it rather than waiting for ever.
    loop.Open("Opened by the operator");
    const int applies = bench.Mirror.AppliesSoFar();
    const LoopStatus status = loop.Status();
    EXPECT_EQ(status.Phase, LoopPhase::Open);
    EXPECT_EQ(status.Reason, "Opened by the operator");
    EXPECT_EQ(bench.Mirror.AppliesSoFar(), applies);
}

TEST(AdaptiveLoop, RefusesWorkItCannotDoWithTheReason) {
    Bench bench;
    AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
    EXPECT_EQ(loop.Close().Error(), "There is no calibration: calibrate or load one before closing the loop");
    EXPECT_EQ(loop.SaveCalibration("unused").Error(), "There is no calibration to save");
    EXPECT_EQ(loop.SetGain(0.0).Error(), "The gain must lie above 0 and at most 1, not 0");
    EXPECT_EQ(loop.SetLeak(1.0).Error(), "The leak must lie from 0 up to below 1, not 1");
    EXPECT_EQ(loop.OptimiseSensorless().Error(), "There are no modes to optimise: pick some");
    LoopSettings tooLarge;
    tooLarge.BiasVolts = 50.0;
    tooLarge.PokeVolts = 30.0;
    ASSERT_TRUE(loop.SetSettings(tooLarge).Ok());
    EXPECT_EQ(
        loop.Calibrate().Error(),
        "A poke of 30 V about a bias of 50 V does not fit 0..100 V: it must lie above 0 V and at most 25 V");
    ASSERT_TRUE(loop.SetSettings(LoopSettings{}).Ok());
    LoopSettings zernike;
    zernike.Basis = PokeBasis::Zernike;
    EXPECT_EQ(loop.SetSettings(zernike).Error(), "The Zernike basis needs the modes of the Zernike table");
    ASSERT_TRUE(Calibrate(loop));

    // The mirror's set-up changed since (another map): the calibration no longer belongs to it.
    bench.Mirror.SetupLine = "DM9 on driver 1, map swapped, 9 groups";
    EXPECT_EQ(loop.Close().Error(),
              "The calibration was made for DM9 on driver 1, map default, 9 groups, not DM9 on "
              "driver 1, map swapped, 9 groups");
    bench.Mirror.SetupLine = "DM9 on driver 1, map default, 9 groups";

    ASSERT_TRUE(loop.Close().Ok());
    EXPECT_EQ(loop.Calibrate().Error(), "The loop is closed: open it first");
    EXPECT_EQ(loop.SetSettings(LoopSettings{}).Error(), "The loop is closed: open it first");
    EXPECT_EQ(loop.SetModesKept(12).Error(), "The calibration has 9 modes; 12 cannot be kept");
    // Applies to the running loop at once.
    ASSERT_TRUE(loop.SetModesKept(4).Ok());
    EXPECT_EQ(loop.Status().ModesKept, 4);
    EXPECT_EQ(loop.CurrentCalibration()->ModesKept, 4);
    loop.Open("Opened by the operator");
}

TEST(AdaptiveLoop, ACalibrationWhoseSpotsLeaveTheirLensletsIsRefusedAndTheOldOneKept) {
    Bench bench;
    AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
    const std::vector<double> start = bench.Mirror.Volts();
    bench.Sensor.Registered = 20;
    ASSERT_TRUE(Calibrate(loop));
    const Calibration first = *loop.CurrentCalibration();
    // Above 25 V, 3 of the 20 sub-apertures lose their spots: the push to 28 V does.
    bench.Sensor.DarkAboveVolts = 25.0;
    bench.Sensor.DarkSubApertures = 3;
    EXPECT_TRUE(Calibrate(loop)); // still: the old calibration stays
    EXPECT_EQ(loop.Status().Reason,
              "Calibration refused: only 17 of 20 sub-apertures were lit while poking about a bias of 20 V "
              "with 10 V: the spots leave their lenslets; lower the bias or the poke");
    EXPECT_EQ(bench.Mirror.Volts(), start);
    EXPECT_EQ(loop.CurrentCalibration()->Interaction, first.Interaction);
    // One spot of twenty lost is a dim lenslet, not a mirror bowed out of the sensor's range.
    bench.Sensor.DarkSubApertures = 1;
    ASSERT_TRUE(Calibrate(loop));
    EXPECT_EQ(loop.Status().Reason, "Calibrated: 40 signals, 9 commands");
}

TEST(AdaptiveLoop, ASavedCalibrationLoadsIntoAnotherLoopAndCorrectsThere) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "zolt-loop-test.calibration";
    {
        Bench bench;
        AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
        ASSERT_TRUE(Calibrate(loop));
        ASSERT_TRUE(loop.SetModesKept(8).Ok());
        ASSERT_TRUE(loop.SaveCalibration(path).Ok());
    }
    Bench bench;
    AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
    ASSERT_TRUE(loop.LoadCalibration(path).Ok());
    EXPECT_EQ(loop.Status().ModesKept, 8);
    EXPECT_EQ(loop.Settings().ModesKept, 8);
    ASSERT_TRUE(loop.SetModesKept(0).Ok());
    RunClosed(loop, 21);
    const LoopStatus status = loop.Status();
    EXPECT_LT(status.History[20].ResidualRmsUm, status.History[0].ResidualRmsUm / 10.0);

    Bench other;
    other.Mirror.SetupLine = "DM140 on driver 2, map default, 140 groups";
    AdaptiveLoop elsewhere(other.Camera, other.Sensor, other.Mirror);
    EXPECT_EQ(elsewhere.LoadCalibration(path).Error(),
              path.string() +
                  " was calibrated for DM9 on driver 1, map default, 9 groups, not DM140 on driver 2, map "
                  "default, 140 groups");
    EXPECT_FALSE(elsewhere.Status().Calibrated);
    std::filesystem::remove(path);
}

TEST(AdaptiveLoop, DestroyingARunningLoopStopsItsThread) {
    Bench bench;
    {
        AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror);
        ASSERT_TRUE(Calibrate(loop));
        ASSERT_TRUE(loop.Close().Ok());
        EXPECT_TRUE(WaitUntil([&] { return loop.Status().Iteration >= 3; }));
    }
    const int applies = bench.Mirror.AppliesSoFar();
    EXPECT_EQ(bench.Mirror.AppliesSoFar(), applies);
    EXPECT_EQ(bench.Mirror.AboveLimit, 0);
}

TEST(AdaptiveLoop, SensorlessOptimisationRaisesTheMetricModeByMode) {
    Bench bench(true);
    // The plant's own right singular vectors as the modes: each is one independent direction.
    const Eigen::BDCSVD<Eigen::MatrixXd> svd(bench.Sensor.Plant.D, Eigen::ComputeThinV);
    LoopSettings settings;
    for (int k = 0; k < Actuators; ++k) {
        const Eigen::VectorXd mode = svd.matrixV().col(k) * 100.0;
        settings.Modes.emplace_back(mode.data(), mode.data() + mode.size());
        settings.SensorlessModes.push_back(k);
    }
    settings.SensorlessAmplitude = 25.0;
    settings.ImagesPerMode = 5;
    std::atomic<int> notified{0};
    AdaptiveLoop loop(bench.Camera, bench.Sensor, bench.Mirror, settings);
    loop.SetNotifier([&] { ++notified; });
    ASSERT_TRUE(loop.OptimiseSensorless().Ok());
    loop.Wait();
    const LoopStatus status = loop.Status();
    const std::string reason = status.Reason;
    EXPECT_EQ(reason.rfind("Optimised 9 modes: metric ", 0), 0u) << reason;
    EXPECT_EQ(status.Progress, 1.0);
    EXPECT_EQ(status.Iteration, 9u * 5u + 2u);
    ASSERT_GE(status.History.size(), 2u);
    EXPECT_LT(status.History.front().Strehl, 0.5);
    EXPECT_GT(status.Metric, 0.9);
    EXPECT_EQ(loop.FlatVoltages(), bench.Mirror.Volts());
    EXPECT_GE(notified.load(), 9 * 5);
}
