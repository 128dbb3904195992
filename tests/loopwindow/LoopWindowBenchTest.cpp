// The Loop window on the simulated bench: the operator's whole procedure by clicks, from opening
// the camera to a closed loop whose iterations the window shows rising.
#include "ui/loop/LoopWindow.h"

#include "../camera/SimulatedCameraConfig.h"
#include "RecordedNotices.h"
#include "TypeIntoEdit.h"
#include "app/BenchPublisher.h"
#include "app/LoopControl.h"
#include "app/LoopModelResponse.h"
#include "app/MirrorSystem.h"
#include "platform/HardwareSettings.h"
#include "platform/simulated/SimulatedUsbDriver.h"
#include "timing/QtMainThreadPost.h"
#include "ui/loop/LoopHistoryPlot.h"
#include "ui/loop/SensorImageView.h"
#include "ui/shell/MainForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "surface/SurfaceWorker.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

namespace {

// Runs the event loop (the loop's mirror writes arrive through it) until ok() holds; false after
// a bound that only a hang reaches.
bool RunUntil(const std::function<bool()>& ok) {
    QElapsedTimer timer;
    timer.start();
    while (!ok()) {
        if (timer.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// [Bench] lines of a static aberration the mirror can take out: minus the Zernike terms of the
// wavefront it makes with voltages spread about the calibration's bias, scaled to rmsUm.
std::string ReachableAberration(const BenchPublisher& bench, double biasVolts, double rmsUm) {
    LoopModelSource model;
    model.Model = bench.Work().Status().Model;
    model.Analysis = bench.Work().LatestFrame()->Analysis;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> offset(-40.0, 40.0);
    std::vector<double> u(static_cast<std::size_t>(model.Model->Model->Actuators()));
    for (double& v : u)
        v = std::pow(biasVolts + offset(random), 2.0);
    std::vector<double> terms = FitBenchZernike(ModelWavefront(model, u), 36);
    double sum = 0.0;
    for (std::size_t j = 2; j < terms.size(); ++j)
        sum += terms[j] * terms[j];
    std::ostringstream lines;
    lines.precision(9);
    for (std::size_t j = 2; j < terms.size(); ++j)
        lines << "Z" << j << "=" << -terms[j] * rmsUm / std::sqrt(sum) << "\n";
    return lines.str();
}

class LoopWindowBench : public ::testing::Test {
protected:
    void SetUp() override {
        Bench = Camera.Folder() / "bench";
        WriteCamera("");
        Settings.PortBackend = HardwareSettings::PortKind::Simulated;
        Settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
        Settings.MakerName = SimulatedUsbDriver::SimulatedMakerName;
        Settings.BenchPublish = true;
        Settings.BenchFile = Bench;
        Options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
        Form = std::make_unique<TMainForm>(Notices, Settings, Options, ZOLT_SOURCE_DIR "/demo/run");
        ASSERT_TRUE(Form->StartupError().isEmpty());
        ASSERT_NE(Form->System().Bench, nullptr) << Form->System().BenchError;
        Form->System().Loop->SetPoster(&Poster);
        Form->System().Mirrors.LoadMirrorFile("MMDM_37ch_15mm.ini");
        Form->System().Drivers.OnDriverDblClick(std::string("USB_DI_40ch_12bit.ini"));
        ASSERT_EQ(Form->System().Plot.ShapeCount(), 37);
        Form->findChild<QAction*>("WindowsMenuLoop")->trigger();
        Window = Form->findChild<LoopWindow*>("LoopWindow");
        ASSERT_NE(Window, nullptr);
    }
    void TearDown() override {
        Poster.Shutdown();
        if (Form)
            Form->System().Loop->SetPoster(nullptr);
        Form.reset();
    }
    // Bright, so that every lit lenslet's spot stands well above the noise; aberration: [Bench] lines.
    void WriteCamera(const std::string& aberration) {
        Camera.Write("", "Image=shack-hartmann\nFile=" + Bench.string() +
                             "\nPhotonsPerMs=20000\nExposureMs=2\nSeed=7\n" + aberration);
    }
    QPushButton* Button(const char* name) { return Window->findChild<QPushButton*>(name); }
    LoopControlStatus Status() { return Form->System().Loop->Status(); }
    QString StatusLine() { return Window->findChild<QLabel*>("loopStatusLabel")->text(); }
    QString Figures() { return Window->findChild<QLabel*>("loopFiguresLabel")->text(); }
    // Sets the mirror and waits until the bench shows its surface.
    void SetVolts(const std::vector<std::int64_t>& volts) {
        ASSERT_TRUE(Form->System().Requests.SetElementVoltageList(volts).Ok());
        BenchPublisher& bench = *Form->System().Bench;
        ASSERT_TRUE(RunUntil([&] {
            return !bench.Submitted().empty() &&
                   bench.WaitPublished(bench.Submitted(), std::chrono::milliseconds(1));
        })) << bench.LastError();
    }

    SimulatedCameraConfig Camera;
    std::filesystem::path Bench;
    RecordedNotices Notices;
    HardwareSettings Settings;
    MirrorSystemOptions Options;
    QtMainThreadPost Poster;
    std::unique_ptr<TMainForm> Form;
    LoopWindow* Window = nullptr;
};

TEST_F(LoopWindowBench, OpenCameraTakeReferenceCalibrateAndCloseTheLoop) {
    // One actuator per group, all at 0 V: the flat mirror the reference is taken on.
    Form->System().Groups.SetOneToOneGroups();
    const std::vector<std::int64_t> flat(37, 0);
    SetVolts(flat);
    EXPECT_FALSE(Button("loopReferenceButton")->isEnabled());
    QTest::mouseClick(Button("loopOpenCameraButton"), Qt::LeftButton);
    ASSERT_TRUE(Status().CameraOpen) << StatusLine().toStdString();
    EXPECT_EQ(Button("loopOpenCameraButton")->text(), "Close camera");
    ASSERT_TRUE(Button("loopReferenceButton")->isEnabled());
    QTest::mouseClick(Button("loopReferenceButton"), Qt::LeftButton);
    ASSERT_TRUE(Status().HasReference) << StatusLine().toStdString();
    const SensorImage& image = Window->findChild<SensorImageView*>("loopSensorImage")->Shown();
    EXPECT_EQ(image.Frame.Width, 256);
    EXPECT_EQ(image.Boxes.size(), Form->System().Loop->Picture().SubApertures.size());
    EXPECT_LE(image.Boxes.size(), 16u * 16u);
    EXPECT_GT(std::count_if(image.Boxes.begin(), image.Boxes.end(), [](const auto& b) { return b.Lit; }),
              100);

    // The bench's own aberration, which the camera reads when it is opened again: 0.5 um RMS.
    WriteCamera(
        ReachableAberration(*Form->System().Bench, Form->System().CurrentMirror.LimitVoltage / 5.0, 0.5));
    QTest::mouseClick(Button("loopOpenCameraButton"), Qt::LeftButton);
    EXPECT_FALSE(Status().CameraOpen);
    QTest::mouseClick(Button("loopOpenCameraButton"), Qt::LeftButton);
    ASSERT_TRUE(Status().CameraOpen) << StatusLine().toStdString();
    QTest::mouseClick(Button("loopCalibrateButton"), Qt::LeftButton);
    bool progressShown = false;
    ASSERT_TRUE(RunUntil([&] {
        progressShown |= Window->findChild<QProgressBar*>("loopCalibrationProgress")->isVisible();
        // What the window shows, from its own poll of the loop.
        return Button("loopCloseButton")->isEnabled();
    })) << StatusLine().toStdString();
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(StatusLine().startsWith("Calibrated")) << StatusLine().toStdString();
    EXPECT_FALSE(Window->findChild<QProgressBar*>("loopCalibrationProgress")->isVisible());
    EXPECT_EQ(Status().SingularValues.size(), 37u);

    // The loop's gain and leak, typed in.
    TypeIntoEdit(Window->findChild<QLineEdit*>("loopGainEdit"), "0.5");
    TypeIntoEdit(Window->findChild<QLineEdit*>("loopLeakEdit"), "0");
    EXPECT_EQ(Status().Gain, 0.5);
    EXPECT_EQ(Status().Leak, 0.0);
    TypeIntoEdit(Window->findChild<QLineEdit*>("loopModesKeptEdit"), "30");
    EXPECT_EQ(Status().ModesKept, 30) << StatusLine().toStdString();
    ASSERT_TRUE(Button("loopCloseButton")->isEnabled());
    QTest::mouseClick(Button("loopCloseButton"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return Figures().startsWith("Loop closed; iteration "); }))
        << StatusLine().toStdString();
    EXPECT_TRUE(Button("loopOpenButton")->isEnabled());
    EXPECT_FALSE(Button("loopCalibrateButton")->isEnabled());
    // The iteration the window shows rises, and the plot with it.
    const auto shownIteration = [&] { return Figures().section("; ", 1, 1).section(' ', 1).toLong(); };
    const long seen = shownIteration();
    ASSERT_TRUE(RunUntil([&] { return shownIteration() >= std::max(seen + 10, 15L); }))
        << Figures().toStdString();
    const auto& plotted = Window->findChild<LoopHistoryPlot*>("loopHistoryPlot")->Shown();
    ASSERT_TRUE(RunUntil([&] { return plotted.size() >= 15; }));
    if (const char* shot = std::getenv("ZOLT_LOOP_WINDOW_PICTURE")) {
        Button("loopOpenButton")->setFocus();
        Window->grab().save(shot);
    }
    // The loop corrects: the plotted residual falls well below where it started.
    const auto least = std::min_element(plotted.begin(), plotted.end(), [](const auto& a, const auto& b) {
        return a.ResidualRmsUm < b.ResidualRmsUm;
    });
    EXPECT_LT(least->ResidualRmsUm, 0.5 * plotted.front().ResidualRmsUm);
    // And stays down: a matrix measured with spots out of their lenslets fell for some fifteen
    // iterations and then drove the residual back up past its start.
    ASSERT_TRUE(RunUntil([&] { return plotted.size() >= 40; })) << Figures().toStdString();
    std::printf("Loop window: residual %.4f -> %.4f um after %zu iterations\n", plotted.front().ResidualRmsUm,
                plotted.back().ResidualRmsUm, plotted.size());
    EXPECT_LE(plotted.back().ResidualRmsUm, 0.1 * plotted.front().ResidualRmsUm);

    QTest::mouseClick(Button("loopOpenButton"), Qt::LeftButton);
    EXPECT_EQ(Status().Phase, LoopPhase::Open);
    Window->Refresh();
    EXPECT_EQ(StatusLine(), "Opened by the operator");
    EXPECT_TRUE(Button("loopSaveFlatButton")->isEnabled());
}

} // namespace
