// Tests of the surface worker thread and of the control that feeds it from the display model.
#include "surface/SurfaceWorker.h"

#include "../panel/PanelFixture.h"
#include "RecordedNotices.h"
#include "SurfaceTestMirrors.h"
#include "WaitUntil.h"
#include "app/SurfaceControl.h"
#include "devices/MirrorInfo.h"
#include "model/ShapePlacement.h"
#include "model/TActuatorPlot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace surface_test;

namespace {

// Counts the worker's news and lets the test wait for a condition on the results.
class News {
public:
    // The returned function holds a pointer to this object and may run on the worker's thread. The
    // News must therefore outlive the worker, which is why each test declares it first.
    std::function<void()> Callback() {
        return [this] {
            std::lock_guard guard(Lock);
            ++Count;
            Changed.notify_all();
        };
    }
    // Waits until ready() holds, rechecking at each piece of news; false after a generous limit
    // (a hang, not a speed figure).
    bool WaitFor(const std::function<bool()>& ready) {
        std::unique_lock guard(Lock);
        return Changed.wait_for(guard, std::chrono::seconds(60), [&] {
            // ready() asks the worker for its state, so it runs without Lock. Holding Lock here
            // could deadlock against a worker thread that delivers news while it holds a lock of
            // its own. wait_for expects the lock to be held again when the predicate returns.
            guard.unlock();
            const bool done = ready();
            guard.lock();
            return done;
        });
    }

private:
    std::mutex Lock;
    std::condition_variable Changed;
    long Count = 0;
};

bool ShowsVolts(const SurfaceWorker& worker, const std::vector<int>& volts) {
    // One frame is fetched and then both tested and compared, so a newer frame arriving in between
    // cannot mix into the answer. It is null until the first surface is ready.
    const auto frame = worker.LatestFrame();
    return frame && frame->Volts == volts;
}

} // namespace

TEST(SurfaceWorker, ComputesTheSurfaceOfTheNewestVoltagesAndDropsTheRest) {
    News news;
    SurfaceWorker worker(news.Callback());
    const SurfaceMirror mirror = HexagonalMembrane(19);
    worker.SetMirror(mirror, {24});
    ASSERT_TRUE(news.WaitFor([&] { return worker.Status().State == SurfaceModelState::Ready; }));
    // The model shows the last voltages (none yet) at once.
    ASSERT_TRUE(news.WaitFor([&] { return worker.LatestFrame() != nullptr; }));
    const long before = worker.FramesComputed();

    std::vector<int> volts(19, 0);
    const int burst = 50;
    for (int i = 1; i <= burst; ++i) {
        volts[static_cast<std::size_t>(i % 19)] = i;
        worker.SubmitVoltages(volts);
    }
    ASSERT_TRUE(news.WaitFor([&] { return ShowsVolts(worker, volts); }));
    EXPECT_EQ(worker.FramesComputed() - before + worker.FramesDropped(), burst);

    const auto frame = worker.LatestFrame();
    std::vector<double> asDouble(volts.begin(), volts.end());
    const std::vector<double> expected = frame->Source->Model->Surface(asDouble);
    ASSERT_EQ(frame->Surface.size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
        if (!std::isnan(expected[p])) {
            ASSERT_EQ(frame->Surface[p], expected[p]);
        }
    }
    const SurfaceGrid& grid = frame->Source->Model->Grid();
    EXPECT_EQ(frame->Statistics.PeakToValley, MeasureSurface(grid, SamplePupil(grid), expected).PeakToValley);
}

TEST(SurfaceWorker, ANewMirrorIsBuiltAndShowsTheLastVoltages) {
    News news;
    SurfaceWorker worker(news.Callback());
    worker.SetMirror(HexagonalMembrane(7), {20});
    const std::vector<int> volts = {10, 20, 30, 40, 50, 60, 70};
    // Sent without waiting for the build, so the worker has to keep the voltages until a model
    // exists.
    worker.SubmitVoltages(volts);
    ASSERT_TRUE(news.WaitFor([&] { return ShowsVolts(worker, volts); }));
    const auto first = worker.Status().Model;

    SurfaceMirror bigger = HexagonalMembrane(7);
    bigger.Diameter *= 2.0;
    worker.SetMirror(bigger, {20});
    ASSERT_TRUE(news.WaitFor([&] {
        const auto frame = worker.LatestFrame();
        // The voltages alone would not do: the old mirror's frame already shows them. The
        // differing source proves that the surface was computed anew, without another submission.
        return frame && frame->Source != first && frame->Volts == volts;
    }));
    EXPECT_EQ(worker.LatestFrame()->Source, worker.Status().Model);
    EXPECT_DOUBLE_EQ(worker.Status().Model->Model->Mirror().Diameter, bigger.Diameter);

    // The same mirror again builds nothing.
    const auto built = worker.Status().Model;
    worker.SetMirror(bigger, {20});
    // Checked straight after the call, with no wait: an equal mirror and grid must leave the
    // current model in place.
    EXPECT_EQ(worker.Status().Model, built);
}

TEST(SurfaceWorker, AMirrorThatCannotBeModelledIsReportedAndShowsNothing) {
    News news;
    SurfaceWorker worker(news.Callback());
    SurfaceMirror broken = HexagonalMembrane(7);
    broken.Separation = 0.0;
    worker.SetMirror(broken, {20});
    // There is no model to apply these to, so they must not lead to a frame. The wait below ends
    // on the failed state, not on a surface.
    worker.SubmitVoltages({1, 2, 3});
    ASSERT_TRUE(news.WaitFor([&] { return worker.Status().State == SurfaceModelState::Failed; }));
    EXPECT_EQ(worker.Status().Error, "The electrode separation must be a positive length.");
    EXPECT_EQ(worker.LatestFrame(), nullptr);
}

TEST(SurfaceWorker, AnswersInverseAndTableRequestsForTheCurrentModel) {
    News news;
    SurfaceWorker worker(news.Callback());
    worker.SetMirror(HexagonalMembrane(7), {20});
    ZernikeCoefficients bowl;
    bowl.Terms[2] = -0.2e-6;
    // Both requests go out before the model is known to be ready, so the worker must hold them
    // until it can answer.
    worker.RequestInverse(bowl, 150);
    worker.RequestZernikeTable(0.1e-6, 150);
    // Surfaces go on while the inverse works on its own thread.
    std::vector<int> volts(7, 0);
    for (int i = 0; i < 20; ++i) {
        // The last step puts 190 V on actuator 5. The limit of 150 belongs to the inverse requests
        // and does not apply to submitted voltages.
        volts[static_cast<std::size_t>(i % 7)] = 10 * i;
        worker.SubmitVoltages(volts);
    }
    ASSERT_TRUE(news.WaitFor([&] { return ShowsVolts(worker, volts); }));
    // Waiting for the inverse thread to fall idle as well means no answer is still under way when
    // the mirror is changed later.
    ASSERT_TRUE(news.WaitFor(
        [&] { return worker.LatestInverse() && worker.LatestZernikeTable() && !worker.InverseBusy(); }));
    const auto answer = worker.LatestInverse();
    EXPECT_EQ(answer->Source, worker.Status().Model);
    EXPECT_EQ(answer->LimitVolts, 150);
    EXPECT_EQ(answer->Result.Volts.size(), 7u);
    const auto table = worker.LatestZernikeTable();
    EXPECT_EQ(table->Source, worker.Status().Model);
    for (const InverseResult& term : table->Terms) {
        ASSERT_EQ(term.Volts.size(), 7u);
        // Every voltage in the table has to respect the limit given with the request, and none may
        // be negative.
        for (int v : term.Volts) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 150);
        }
    }
    // A new mirror forgets the answers of the old one.
    SurfaceMirror other = HexagonalMembrane(7);
    other.Separation *= 2.0;
    const auto old = worker.Status().Model;
    worker.SetMirror(other, {20});
    ASSERT_TRUE(news.WaitFor([&] {
        const SurfaceWorkerStatus s = worker.Status();
        // Ready alone could still describe the old model, so the model must also have changed
        // before the answers are checked.
        return s.State == SurfaceModelState::Ready && s.Model != old;
    }));
    EXPECT_EQ(worker.LatestInverse(), nullptr);
    EXPECT_EQ(worker.LatestZernikeTable(), nullptr);
}

// New optics measure the last voltages again: the wavefront over a pupil, with its PSF (planned
// and computed on the worker while the inverse thread measures its preview with the same optics).
TEST(SurfaceWorker, MeasuresWithTheOpticsInForce) {
    News news;
    SurfaceWorker worker(news.Callback());
    worker.SetMirror(HexagonalMembrane(7), {32});
    const std::vector<int> volts = {60, 20, 40, 0, 80, 30, 50};
    worker.SubmitVoltages(volts);
    ASSERT_TRUE(news.WaitFor([&] { return ShowsVolts(worker, volts); }));
    const auto plain = worker.LatestFrame();
    EXPECT_EQ(plain->Figures.Optics, SurfaceOptics{});
    EXPECT_EQ(plain->Figures.Psf, nullptr);

    SurfaceOptics optics;
    optics.Pupil = {0.6, 0.0, 0.0};
    optics.Wavefront = true;
    optics.Psf = true;
    optics.PsfPupilPixels = 32;
    optics.PsfSize = 128;
    worker.SetOptics(optics);
    ZernikeCoefficients bowl;
    bowl.Terms[2] = -0.1e-6;
    const long id = worker.RequestInverse(InverseRequest{bowl, 150, {}});
    ASSERT_TRUE(news.WaitFor([&] {
        const auto f = worker.LatestFrame();
        return f && f->Figures.Optics == optics;
    }));
    const auto frame = worker.LatestFrame();
    EXPECT_EQ(frame->Volts, volts);
    const SurfaceGrid& grid = frame->Source->Model->Grid();
    std::vector<double> wave = frame->Surface;
    for (double& v : wave)
        v *= 2.0;
    const SurfaceStatistics expected = MeasureSurface(grid, SamplePupil(grid, optics.Pupil), wave);
    EXPECT_DOUBLE_EQ(frame->Statistics.Rms, expected.Rms);
    EXPECT_DOUBLE_EQ(frame->Figures.Statistics.PeakToValley, expected.PeakToValley);
    ASSERT_NE(frame->Figures.Psf, nullptr);
    EXPECT_EQ(frame->Figures.Psf->Size, 128);
    EXPECT_GT(frame->Figures.Psf->Strehl, 0.0);
    EXPECT_LE(frame->Figures.Psf->Strehl, 1.0 + 1e-9);

    ASSERT_TRUE(news.WaitFor([&] {
        const auto a = worker.LatestInverse();
        return a && a->Id == id;
    }));
    const auto answer = worker.LatestInverse();
    EXPECT_EQ(answer->Optics, optics);
    // The preview is the figures of the proposed voltages, as a frame would show them.
    std::vector<double> proposed(answer->Result.Volts.begin(), answer->Result.Volts.end());
    const std::vector<double> surface = frame->Source->Model->Surface(proposed);
    ASSERT_EQ(answer->PredictedSurface.size(), surface.size());
    std::vector<double> proposedWave = surface;
    for (double& v : proposedWave)
        v *= 2.0;
    EXPECT_NEAR(answer->Predicted.Statistics.Rms,
                MeasureSurface(grid, SamplePupil(grid, optics.Pupil), proposedWave).Rms, 1e-15);
    ASSERT_NE(answer->Predicted.Psf, nullptr);
    // The wavefront's terms asked for are the surface's halved.
    EXPECT_NEAR(answer->Predicted.Zernike.Terms[2], -0.1e-6, 0.2 * 0.1e-6);
}

TEST(SurfaceControl, FollowsTheDisplayedVoltagesOnlyWhileShown) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, ZOLT_DEMO_DEVICES_DIR);
    ASSERT_TRUE(mirror.Load("MMDM_19ch_15mm.ini").Ok());
    TActuatorPlot plot;
    plot.SetActuatorCount(19);
    PlaceShapes(plot, *mirror.Model, 19);
    News news;
    SurfaceControl control(mirror, plot, nullptr, {}, news.Callback());
    control.SetGridSize(20);

    std::vector<int> volts(19, 0);
    volts[4] = 100;
    plot.SetActuatorVoltages(volts);
    plot.RefreshDisplays();
    EXPECT_EQ(control.Status().State, SurfaceModelState::NoMirror) << "hidden: nothing is computed";

    control.SetActive(true);
    ASSERT_TRUE(news.WaitFor([&] { return ShowsVolts(control.Work(), volts); }));
    EXPECT_EQ(control.Status().Model->Model->Actuators(), 19);

    volts[9] = 150;
    plot.SetActuatorVoltages(volts);
    plot.RefreshDisplays();
    ASSERT_TRUE(news.WaitFor([&] { return ShowsVolts(control.Work(), volts); }));
    EXPECT_GT(control.LatestFrame()->Statistics.PeakToValley, 0.0);
}

// The output thread writes a waveform without passing the display model: the surface takes it
// from the engine while it runs, and the displayed voltages again once it stops.
TEST(SurfaceControl, FollowsARunningWaveformAndThenTheDisplayedVoltagesAgain) {
    MirrorParts parts("Parallel_DI_40ch_8bit.ini", true);
    parts.LoadMirrorFile("MMDM_19ch_15mm.ini");
    parts.SetVoltage(4, 30);
    parts.SetVoltage(7, 60);
    std::vector<int> displayed(19);
    for (int a = 0; a < 19; ++a)
        displayed[static_cast<std::size_t>(a)] = parts.Plot.GetActuatorVoltage(a);
    ASSERT_EQ(displayed[4], 30);
    News news;
    SurfaceControl control(parts.Mirror, parts.Plot, parts.Groups.get(), {}, news.Callback(),
                           parts.Output.get());
    control.SetGridSize(20);
    control.SetActive(true);
    ASSERT_TRUE(news.WaitFor([&] { return ShowsVolts(control.Work(), displayed); }));

    // Group 5 holds actuator 4 alone: a square wave of 100 V swings it between 0 V and the
    // volts of the amplitude's code; nothing else changes.
    ZOLToutputThread& output = *parts.Output;
    const int high =
        static_cast<int>(std::lround(ZOLToutputThread::WaveLevelsFor(output.Driver().CodesPerVolt, 100).High /
                                     static_cast<double>(output.Driver().CodesPerVolt)));
    ASSERT_GT(high, 90);
    output.SetWaveTarget(5);
    output.SetWaveType(WaveShape::Square);
    output.SetWaveAmplitude(100);
    output.SetWaveFrequency(200.0f);
    output.SetOutputMode(OutputMode::Waveform);
    bool sawHigh = false, sawLow = false, sawOther = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(sawHigh && sawLow) && std::chrono::steady_clock::now() < deadline) {
        control.FollowOutput();
        if (const auto frame = control.LatestFrame(); frame && frame->Volts != displayed) {
            std::vector<int> rest = frame->Volts;
            sawHigh = sawHigh || rest[4] == high;
            sawLow = sawLow || rest[4] == 0;
            sawOther = sawOther || (rest[4] != high && rest[4] != 0);
            rest[4] = displayed[4];
            EXPECT_EQ(rest, displayed) << "only the waveform's actuator moves";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(sawHigh && sawLow);
    EXPECT_FALSE(sawOther);

    output.SetOutputMode(OutputMode::Idle);
    ASSERT_TRUE(WaitUntil([&] { return output.GetCurrentMode() == OutputMode::Idle; }));
    control.FollowOutput();
    EXPECT_TRUE(news.WaitFor([&] { return ShowsVolts(control.Work(), displayed); }));
}
