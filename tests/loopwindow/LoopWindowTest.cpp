// Tests of the Loop window against a loop it is told the state of: what each phase enables, what
// the buttons and boxes ask, what the status line says.
#include "ui/loop/LoopWindow.h"

#include "TypeIntoEdit.h"
#include "ui/loop/LoopHistoryPlot.h"
#include "ui/loop/SensorImageView.h"
#include "ui/loop/SingularValuePlot.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

namespace {

// A loop that is whatever the test says, and remembers what it was asked.
class FakeLoop final : public LoopCommands {
public:
    LoopControlStatus Now;
    LoopPicture Shows;
    bool Flat = false;
    std::optional<std::string> Refusal; // the next command fails with this
    std::vector<std::string> Calls;

    LoopControlStatus Status() const override { return Now; }
    LoopPicture Picture() const override { return Shows; }
    bool HasFlat() const override { return Flat; }
    Result<void> SetSensor(LoopSensorKind kind) override {
        return Run(kind == LoopSensorKind::FocalSpot ? "SetSensor focal" : "SetSensor sh");
    }
    Result<void> OpenCamera() override { return Run("OpenCamera"); }
    void CloseCamera() override { Calls.push_back("CloseCamera"); }
    Result<void> TakeReference() override { return Run("TakeReference"); }
    Result<void> Calibrate(PokeBasis basis) override {
        return Run(basis == PokeBasis::Zernike ? "Calibrate zernike" : "Calibrate");
    }
    void CancelCalibration() override { Calls.push_back("CancelCalibration"); }
    Result<void> SetGain(double gain) override {
        Result<void> r = Run("SetGain " + std::to_string(gain));
        if (r)
            Now.Gain = gain;
        return r;
    }
    Result<void> SetLeak(double leak) override { return Run("SetLeak " + std::to_string(leak)); }
    Result<void> SetModesKept(int modes) override { return Run("SetModesKept " + std::to_string(modes)); }
    Result<void> CloseLoop() override { return Run("CloseLoop"); }
    void OpenLoop() override { Calls.push_back("OpenLoop"); }
    Result<void> Optimise() override { return Run("Optimise"); }
    Result<std::filesystem::path> SaveFlat(const std::string& fileName) override {
        Calls.push_back("SaveFlat " + fileName);
        if (Refusal)
            return Failure{*std::exchange(Refusal, std::nullopt)};
        return std::filesystem::path("/patterns") / fileName;
    }

    Result<void> SaveCalibration(const std::filesystem::path& file) override {
        return Run("SaveCalibration " + file.string());
    }
    Result<void> LoadCalibration(const std::filesystem::path& file) override {
        return Run("LoadCalibration " + file.string());
    }
    Result<LoopModelComparison> CompareModel() override {
        Calls.push_back("CompareModel");
        if (Refusal)
            return Failure{*std::exchange(Refusal, std::nullopt)};
        LoopModelComparison c;
        c.RelativeDifference = 0.123;
        c.MedianCorrelation = 0.98;
        c.MinimumCorrelation = 0.9126;
        c.WorstActuator = 16;
        return c;
    }

private:
    Result<void> Run(const std::string& call) {
        Calls.push_back(call);
        if (Refusal)
            return Failure{*std::exchange(Refusal, std::nullopt)};
        return {};
    }
};

class LoopWindowTest : public ::testing::Test {
protected:
    LoopWindowTest() {
        auto fake = std::make_unique<FakeLoop>();
        Loop = fake.get();
        Loop->Now.Gain = 0.5;
        Window = std::make_unique<LoopWindow>(std::move(fake));
    }
    template <typename T> T* Find(const char* name) {
        T* found = Window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
    QString Status() { return Find<QLabel>("loopStatusLabel")->text(); }

    FakeLoop* Loop;
    std::unique_ptr<LoopWindow> Window;
};

TEST_F(LoopWindowTest, ButtonsFollowThePhase) {
    using P = LoopPhase;
    const auto sh = LoopSensorKind::ShackHartmann, spot = LoopSensorKind::FocalSpot;
    const struct {
        const char* What;
        LoopPhase Phase;
        bool Camera, Calibrated, Flat;
        LoopSensorKind Sensor;
        // camera, reference, calibrate, close, open, optimise, save flat, save calibration,
        // load calibration, compare; last: cancel and progress shown
        std::array<bool, 11> Enabled;
    } cases[] = {
        {"fresh", P::Open, false, false, false, sh, {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"camera open", P::Open, true, false, false, sh, {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"calibrated", P::Open, true, true, false, sh, {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0}},
        {"calibrating", P::Calibrating, true, false, false, sh, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"closed", P::Closed, true, true, true, sh, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"opened after a loop", P::Open, true, true, true, sh, {1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0}},
        {"focal spot", P::Open, true, false, false, spot, {1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0}},
        {"optimising", P::Optimising, true, false, false, spot, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"optimised", P::Open, true, false, true, spot, {1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0}},
    };
    const char* names[] = {"loopOpenCameraButton",
                           "loopReferenceButton",
                           "loopCalibrateButton",
                           "loopCloseButton",
                           "loopOpenButton",
                           "loopOptimiseButton",
                           "loopSaveFlatButton",
                           "loopSaveCalibrationButton",
                           "loopLoadCalibrationButton",
                           "loopCompareButton"};
    Window->show();
    for (const auto& c : cases) {
        Loop->Now.Phase = c.Phase;
        Loop->Now.CameraOpen = c.Camera;
        Loop->Now.Calibrated = c.Calibrated;
        Loop->Now.Sensor = c.Sensor;
        Loop->Flat = c.Flat;
        Window->Refresh();
        for (std::size_t i = 0; i < std::size(names); ++i)
            EXPECT_EQ(Button(names[i])->isEnabled(), c.Enabled[i]) << c.What << ": " << names[i];
        EXPECT_EQ(Button("loopCancelButton")->isVisible(), c.Enabled[10]) << c.What;
        EXPECT_EQ(Find<QProgressBar>("loopCalibrationProgress")->isVisible(), c.Enabled[10]) << c.What;
        EXPECT_EQ(Button("loopOpenCameraButton")->text(), c.Camera ? "Close camera" : "Open camera")
            << c.What;
    }
}

TEST_F(LoopWindowTest, EachButtonAsksTheLoop) {
    Loop->Now.CameraOpen = true;
    Loop->Now.Calibrated = true;
    Window->Refresh();
    QTest::mouseClick(Button("loopReferenceButton"), Qt::LeftButton);
    QTest::mouseClick(Button("loopCalibrateButton"), Qt::LeftButton);
    QTest::mouseClick(Button("loopCloseButton"), Qt::LeftButton);
    QTest::mouseClick(Button("loopOpenCameraButton"), Qt::LeftButton); // open: closes it
    EXPECT_EQ(Loop->Calls,
              (std::vector<std::string>{"TakeReference", "Calibrate", "CloseLoop", "CloseCamera"}));

    Loop->Calls.clear();
    Loop->Now.Phase = LoopPhase::Calibrating;
    Loop->Now.Progress = 0.37;
    Window->Refresh();
    EXPECT_EQ(Find<QProgressBar>("loopCalibrationProgress")->value(), 37);
    Button("loopCancelButton")->click();
    Loop->Now.Phase = LoopPhase::Optimising;
    Window->Refresh();
    Button("loopCancelButton")->click();
    Loop->Now.Phase = LoopPhase::Closed;
    Window->Refresh();
    Button("loopOpenButton")->click();
    EXPECT_EQ(Loop->Calls, (std::vector<std::string>{"CancelCalibration", "OpenLoop", "OpenLoop"}));
}

TEST_F(LoopWindowTest, CalibrateUsesTheBasisChosenWhenClicked) {
    Loop->Now.CameraOpen = true;
    Window->Refresh();
    auto* basis = Find<QComboBox>("loopBasisBox");
    ASSERT_TRUE(basis->isEnabled());
    basis->setCurrentIndex(1);
    Button("loopCalibrateButton")->click();
    basis->setCurrentIndex(0);
    Button("loopCalibrateButton")->click();
    EXPECT_EQ(Loop->Calls, (std::vector<std::string>{"Calibrate zernike", "Calibrate"}));
}

TEST_F(LoopWindowTest, StatusLineSaysWhyUntilTheLoopHasNews) {
    Loop->Now.Reason = "Opened by the operator";
    Window->Refresh();
    EXPECT_EQ(Status(), "Opened by the operator");
    Loop->Refusal = "The camera is not open: open it first.";
    Button("loopCalibrateButton")->click();
    EXPECT_EQ(Status(), "The camera is not open: open it first.");
    Window->Refresh(); // the loop's reason has not changed: the refusal stays
    EXPECT_EQ(Status(), "The camera is not open: open it first.");
    Loop->Now.Reason = "Frame capture failed: the camera stopped answering";
    Window->Refresh();
    EXPECT_EQ(Status(), "Frame capture failed: the camera stopped answering");
}

TEST_F(LoopWindowTest, SettingsApplyWhenTheEditIsCommitted) {
    Window->show();
    auto* gain = Find<QLineEdit>("loopGainEdit");
    EXPECT_EQ(gain->text(), "0.5");
    gain->setFocus();
    gain->selectAll();
    QTest::keyClicks(gain, "0.4");
    EXPECT_TRUE(Loop->Calls.empty()); // keystrokes alone apply nothing
    QTest::keyClick(gain, Qt::Key_Return);
    EXPECT_EQ(Loop->Calls, (std::vector<std::string>{"SetGain 0.400000"}));
    EXPECT_EQ(gain->text(), "0.4");

    // A refused or unreadable value: the loop's reason, and the box back at the loop's value.
    const struct {
        const char* Box;
        const char* Typed;
        std::optional<std::string> Refusal;
        const char* Call;
        const char* Said;
    } cases[] = {
        {"loopGainEdit", "1.5", "The gain must be above 0 and at most 1.", "SetGain 1.500000",
         "The gain must be above 0 and at most 1."},
        {"loopGainEdit", "fast", std::nullopt, nullptr, "The gain must be a number."},
        {"loopLeakEdit", "0.02", std::nullopt, "SetLeak 0.020000", ""},
        {"loopModesKeptEdit", "2.5", std::nullopt, nullptr,
         "The modes kept must be a whole number (0: all)."},
        {"loopModesKeptEdit", "12", "Only 10 modes can be kept.", "SetModesKept 12",
         "Only 10 modes can be kept."},
    };
    for (const auto& c : cases) {
        Loop->Calls.clear();
        Loop->Refusal = c.Refusal;
        auto* box = Find<QLineEdit>(c.Box);
        box->setFocus();
        TypeIntoEdit(box, c.Typed);
        EXPECT_EQ(Loop->Calls, c.Call ? std::vector<std::string>{c.Call} : std::vector<std::string>{})
            << c.Typed;
        if (*c.Said != 0) {
            EXPECT_EQ(Status().toStdString(), c.Said) << c.Typed;
        }
        if (c.Refusal || !c.Call) {
            EXPECT_NE(box->text(), c.Typed) << c.Typed;
        }
    }
    EXPECT_EQ(gain->text(), "0.4");
}

TEST_F(LoopWindowTest, ShowsThePictureHistoryAndSingularValues) {
    auto frame = std::make_shared<CameraFrame>();
    frame->Width = frame->Height = 32;
    frame->Pixels.assign(32 * 32, 0);
    frame->Number = 3;
    Loop->Shows.Frame = frame;
    Loop->Shows.SubApertures = {{0, 0, 16, 16}, {16, 0, 16, 16}};
    Loop->Shows.ReferenceX = {8, 24};
    Loop->Shows.ReferenceY = {8, 8};
    Loop->Shows.MeasuredX = {8.5, 24};
    Loop->Shows.MeasuredY = {8, 8};
    Loop->Shows.Lit = {true, false};
    Loop->Now.History = {{1, 0.5, 0.05}, {2, 0.2, 0.4}, {3, 0.05, 0.9}};
    Loop->Now.Iteration = 3;
    Loop->Now.SingularValues = {3.0, 1.0, 0.01};
    Loop->Now.ModesKept = 0;
    Window->Refresh();
    const SensorImage& image = Find<SensorImageView>("loopSensorImage")->Shown();
    ASSERT_EQ(image.Boxes.size(), 2u);
    EXPECT_TRUE(image.Boxes[0].Lit);
    EXPECT_FALSE(image.Boxes[1].Lit);
    EXPECT_DOUBLE_EQ(image.Boxes[0].MeasuredX, 8.5);
    EXPECT_DOUBLE_EQ(image.Boxes[1].X, 16.0);
    EXPECT_EQ(image.ArrowFactor, 20.0); // the half-pixel shift drawn at most a 16-pixel box across
    EXPECT_FALSE(image.FocalSpot);
    EXPECT_EQ(image.Frame.Number, 3u);
    EXPECT_EQ(Find<LoopHistoryPlot>("loopHistoryPlot")->Shown().size(), 3u);
    auto* singular = Find<SingularValuePlot>("loopSingularValuePlot");
    EXPECT_EQ(singular->Kept(), 3); // 0 keeps them all
    Loop->Now.ModesKept = 2;
    Window->Refresh();
    EXPECT_EQ(singular->Kept(), 2);

    // A picture with centroids missing draws no arrow for those boxes; the focal spot no grid.
    auto next = std::make_shared<CameraFrame>(*frame);
    next->Number = 4;
    Loop->Shows.Frame = next;
    Loop->Shows.MeasuredX = {8.5};
    Loop->Now.Sensor = LoopSensorKind::FocalSpot;
    Window->Refresh();
    EXPECT_FALSE(Find<SensorImageView>("loopSensorImage")->Shown().Boxes[1].Lit);
    EXPECT_TRUE(Find<SensorImageView>("loopSensorImage")->Shown().FocalSpot);
}

TEST_F(LoopWindowTest, SaveFlatAsksForANameAndSaysWhereItWent) {
    Loop->Flat = true;
    Window->Refresh();
    std::optional<QString> answer;
    Window->SetNameAsker([&](const QString& initial) {
        EXPECT_EQ(initial, "loop-flat.pat");
        return answer;
    });
    Button("loopSaveFlatButton")->click(); // cancelled
    EXPECT_TRUE(Loop->Calls.empty());
    answer = "flat1.pat";
    Button("loopSaveFlatButton")->click();
    EXPECT_EQ(Loop->Calls, (std::vector<std::string>{"SaveFlat flat1.pat"}));
    EXPECT_EQ(Status(), "Flat saved as /patterns/flat1.pat");
    Loop->Refusal = "The name \"../x.pat\" leaves the pattern folder.";
    Window->SaveFlatAs("../x.pat");
    EXPECT_EQ(Status(), "The name \"../x.pat\" leaves the pattern folder.");
}

TEST_F(LoopWindowTest, CalibrationFilesAndTheModelComparison) {
    Loop->Now.Calibrated = true;
    Window->Refresh();
    std::vector<bool> asked;
    std::optional<QString> answer;
    Window->SetFileAsker([&](bool save) {
        asked.push_back(save);
        return answer;
    });
    Button("loopSaveCalibrationButton")->click(); // cancelled
    answer = "/tmp/a.calibration";
    Button("loopSaveCalibrationButton")->click();
    EXPECT_EQ(Status(), "Calibration saved as /tmp/a.calibration");
    Loop->Refusal = "The calibration was made on another mirror set-up: MMDM 19 (this one: MMDM 37).";
    Button("loopLoadCalibrationButton")->click();
    EXPECT_EQ(Status(), "The calibration was made on another mirror set-up: MMDM 19 (this one: MMDM 37).");
    EXPECT_EQ(asked, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(Loop->Calls, (std::vector<std::string>{"SaveCalibration /tmp/a.calibration",
                                                     "LoadCalibration /tmp/a.calibration"}));

    Button("loopCompareButton")->click();
    EXPECT_EQ(Status(), "Measured against the surface model: the matrices differ by 12.3 % of the model's; "
                        "column correlation median 0.980, least 0.913 (actuator 17)");
    Loop->Refusal = "This mirror has no surface model.";
    Button("loopCompareButton")->click();
    EXPECT_EQ(Status(), "This mirror has no surface model.");
}

TEST_F(LoopWindowTest, PollsTheLoopOnlyWhileShown) {
    auto* timer = Window->findChild<QTimer*>("loopPollTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    Window->show();
    EXPECT_TRUE(timer->isActive());
    Loop->Now.Reason = "Calibrated: 512 signals, 37 commands";
    QElapsedTimer clock;
    clock.start();
    while (Status() != "Calibrated: 512 signals, 37 commands" && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Status(), "Calibrated: 512 signals, 37 commands");
    Window->close();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_FALSE(timer->isActive());
}

} // namespace
