// TMainForm: start-up defaults, status line, page navigation, run indicator, start-up without hardware
// and start-up failures.
#include "ui/shell/MainForm.h"

#include "RecordedNotices.h"
#include "model/PixelArithmetic.h"
#include "painting/QtColour.h"
#include "platform/Notices.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"
#include "ui/MainPages.h"
#include "ui/display/DisplayPaintBox.h"
#include "ui/shell/HeaderBox.h"
#include "ui/surface/SurfaceForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>

namespace {

// ZOLT_SOURCE_DIR expands to a string literal that the compiler joins with the next one. The form
// and the lamp comparisons both read their bitmaps from this folder.
const QString DemoRun = ZOLT_SOURCE_DIR "/demo/run";

// Both backends are simulated, so these tests drive complete output paths without any hardware and
// can read the written codes back from the simulators.
HardwareSettings SimulatedSettings() {
    HardwareSettings settings;
    settings.PortBackend = HardwareSettings::PortKind::Simulated;
    settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
    settings.MakerName = "Quillvarek";
    return settings;
}

MirrorSystemOptions DemoOptions() {
    MirrorSystemOptions options;
    options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
    options.Drivers.PollMs = 5;
    return options;
}

// QImage comparison takes the pixel format into account, so the file's image and the label's image
// are both brought to RGB32 before they are compared.
QImage LampImage(const char* file) {
    return QImage(DemoRun + "/" + file).convertToFormat(QImage::Format_RGB32);
}
QImage Shown(QLabel* label) {
    return label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// Each test gets its own form and its own notice recorder, so run modes, loaded devices and
// notices do not carry over from one test to the next.
class MainFormTest : public ::testing::Test {
protected:
    // Declared before Form because Form receives it by reference while it is being constructed.
    // Members are destroyed in reverse order, so the recorder also outlives the form.
    RecordedNotices Notice;
    TMainForm Form{Notice, SimulatedSettings(), DemoOptions(), DemoRun};

    // The name must match the object name exactly. A missing widget is recorded as a failure but
    // null is still returned, because the ASSERT macros cannot be used in a function that returns
    // a value.
    template <typename T> T* Find(const char* name) {
        T* found = Form.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString StatusText() { return Find<QStatusBar>("MainStatusBar")->currentMessage(); }
    int Page() { return Find<QTabWidget>("MainPageControl")->currentIndex(); }
    void Click(const char* box) { QTest::mouseClick(Find<HeaderBox>(box), Qt::LeftButton); }
};

TEST_F(MainFormTest, StartsStoppedOnTheMirrorPageWithAnEmptyStatusLine) {
    // Checked first and fatally, because the remaining checks read widgets and lamps that a failed
    // start-up need not have set up.
    ASSERT_TRUE(Form.StartupError().isEmpty()) << Form.StartupError().toStdString();
    EXPECT_TRUE(Notice.Entries.empty());
    EXPECT_EQ(Page(), MirrorSetupPageIndex);
    EXPECT_EQ(Find<QLabel>("RunningLabel")->text(), "Stopped");
    EXPECT_EQ(Shown(Find<QLabel>("RunLedImage")), LampImage("RedLedOn.bmp"));
    EXPECT_EQ(Shown(Find<QLabel>("ClipLEDImage")), LampImage("GreenLedOn.bmp"));
    EXPECT_EQ(StatusText(), "");
    EXPECT_EQ(Find<QAction>("WindowsMenuActuatorVoltage")->text(), "Show Mirror Voltage Plot");
    EXPECT_EQ(Form.System().Modes.RunMode, rmManual);
    EXPECT_EQ(Form.System().MirrorName, "Deformable Mirror");
    EXPECT_EQ(Form.System().DriverName, "Mirror Driver");

    // Both arrays are in tab order, so index i in the loop ties a caption to the object name of
    // the same page. A new or moved page needs the same change in both.
    const char* captions[] = {"Mirror Setup", "Driver Setup", "Mapping Setup", "Sequence", "Generator"};
    const char* names[] = {"MirrorSetupPage", "DriverSetupPage", "GroupSetupTabSheet", "PatternSetupPage",
                           "GeneratorPage"};
    auto* pages = Find<QTabWidget>("MainPageControl");
    // Fatal on a wrong count, since widget(i) returns null past the last page and the loop would
    // dereference it.
    ASSERT_EQ(pages->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages->tabText(i), captions[i]);
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
    }
}

TEST_F(MainFormTest, StatusLineClearsOneSecondAfterTheLastMessage) {
    auto* timer = Find<QTimer>("StatusTimer");
    Form.ShowStatus(StatusKind::Information, QString("first"));
    EXPECT_EQ(StatusText(), "first");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);

    Form.ShowStatus(StatusKind::FileScanned, QString("setup pages do not show this"));
    EXPECT_EQ(StatusText(), "first");
    EXPECT_TRUE(timer->isActive());

    Form.ShowStatus(StatusKind::CyclingStarted, QString("second"));
    EXPECT_EQ(StatusText(), "second");
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(StatusText(), "");
    EXPECT_FALSE(timer->isActive());
}

TEST_F(MainFormTest, HeaderBoxesSelectPages) {
    Click("DriverPaintBox");
    EXPECT_EQ(Page(), DriverSetupPageIndex);
    Click("MappingPaintBox");
    EXPECT_EQ(Page(), MappingPageIndex);
    Click("MirrorPaintBox");
    EXPECT_EQ(Page(), MirrorSetupPageIndex);

    // The generator box has no fixed target: the current run mode picks the page. Pattern cycle
    // and Zernike lead to the sequence page, the other three modes to the generator page.
    struct Case {
        int Mode;
        int ExpectedPage;
    } cases[] = {{rmPatternCycle, SequencePageIndex},
                 {rmZernike, SequencePageIndex},
                 {rmManual, GeneratorPageIndex},
                 {rmPulseLoop, GeneratorPageIndex},
                 {rmWaveform, GeneratorPageIndex}};
    for (const Case& c : cases) {
        // The mode is set before the click because the click reads it. The stopped state keeps the
        // case from starting a run.
        Form.System().Modes.SetRunMode(c.Mode, rsStopped);
        Click("GeneratorPaintBox");
        EXPECT_EQ(Page(), c.ExpectedPage) << "mode " << c.Mode;
    }
}

TEST_F(MainFormTest, LeavingTheMappingPageIsAnnouncedOnlyForThatPage) {
    int left = 0;
    // Counts the signals. Going from the start page to the driver page and on to the mapping page
    // must leave the count at 0; only the third selection moves away from the mapping page and
    // makes it 1.
    QObject::connect(&Form, &TMainForm::MappingPageLeft, [&] { ++left; });
    Form.SelectPage(DriverSetupPageIndex);
    Form.SelectPage(MappingPageIndex);
    EXPECT_EQ(left, 0);
    Form.SelectPage(SequencePageIndex);
    EXPECT_EQ(left, 1);
}

TEST_F(MainFormTest, RunIndicatorFollowsEveryModeChange) {
    // A running state alone does not give "Running": the Zernike row expects "Stopped" and the red
    // lamp. The leading space in " Paused" is part of the label text.
    struct Case {
        int Mode, State;
        const char* Text;
        const char* Lamp;
    } cases[] = {
        {rmPulseLoop, rsRunning, "Running", "GreenLedOn.bmp"},
        {rmPulseLoop, rsPaused, " Paused", "YellowLedOn.bmp"},
        {rmPatternCycle, rsRunning, "Running", "GreenLedOn.bmp"},
        {rmZernike, rsRunning, "Stopped", "RedLedOn.bmp"},
        {rmWaveform, rsRunning, "Running", "GreenLedOn.bmp"},
        {rmManual, rsStopped, "Stopped", "RedLedOn.bmp"},
    };
    auto* runTimer = Find<QTimer>("RunTimer");
    ASSERT_NE(runTimer, nullptr);
    // The rows share one form, so each starts from the state the row before left. The second row,
    // for example, checks that pausing stops the timer the first row started.
    for (const Case& c : cases) {
        Form.System().Modes.SetRunMode(c.Mode, c.State);
        EXPECT_EQ(Find<QLabel>("RunningLabel")->text(), c.Text) << c.Mode << "/" << c.State;
        EXPECT_EQ(Shown(Find<QLabel>("RunLedImage")), LampImage(c.Lamp)) << c.Mode << "/" << c.State;
        // The run timer serves only a running pulse loop or pattern cycle. A running waveform
        // shows "Running" and the green lamp while this timer stays off.
        EXPECT_EQ(runTimer->isActive(),
                  c.State == rsRunning && (c.Mode == rmPulseLoop || c.Mode == rmPatternCycle))
            << c.Mode << "/" << c.State;
    }
}

TEST_F(MainFormTest, ClicksOnTheMainWindowReachTheSimulatedDriver) {
    // Size and visibility are settled before the field is measured, because the click positions
    // below are computed from its width and height.
    Form.resize(1000, 700);
    Form.show();
    MirrorSystem& core = Form.System();
    // Both devices are loaded before any click: the expected code needs the driver's codes per
    // volt, and the expected channel needs the map that comes with the mirror.
    core.Drivers.OnDriverDblClick(std::string("Parallel_DI_40ch_8bit.ini"));
    core.Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
    ASSERT_EQ(core.Plot.ShapeCount(), 19);
    EXPECT_EQ(core.DriverName, core.DriverInfo.DeviceName);
    EXPECT_EQ(core.MirrorName, core.CurrentMirror.DeviceName);
    SimulatedParallelDriver* port = core.PortSimulator;
    ASSERT_NE(port, nullptr);

    QWidget* field = Find<QWidget>("MirrorDisplayPlotPaintBox");
    double scale = 0;
    // The scale comes back through the last argument and is usable only when the call returns
    // true.
    ASSERT_TRUE(core.Display.FieldScale(field->width(), field->height(), scale));
    // Shape coordinates are measured from the middle of the field. In a field 400 pixels wide, an
    // actuator whose scaled X is 30 is clicked at 200 + 30 = 230.
    auto pixel = [&](int k) {
        const TActuatorInfo& shape = core.Plot.Shape(k);
        return QPoint(Half(field->width()) + Near(scale * shape.X),
                      Half(field->height()) + Near(scale * shape.Y));
    };
    const int step = core.Display.VoltageStep();
    // The cast drops the fraction. A step of 10 V at 1.02 codes per volt gives 10.2, so the
    // expected code is 10.
    const int codePerStep = static_cast<int>(step * core.DriverInfo.CodesPerVolt);

    // Voltage mode under the one-to-one groups: actuator 5 alone, on the channel the map names.
    const int channel = core.Mirrors.LastChannelMap().at(5) - 1;
    QTest::mouseClick(field, Qt::LeftButton, {}, pixel(5));
    EXPECT_EQ(port->DICode(channel), codePerStep);
    // The other 18 actuators must still read 0, which shows that the click moved a group of one
    // and that no channel was mixed up with another.
    for (int k = 0; k < 19; ++k) {
        if (k != 5) {
            EXPECT_EQ(port->DICode(core.Mirrors.LastChannelMap().at(k) - 1), 0) << k;
        }
    }

    // Group mode: actuator 9 joins actuator 5's group; a voltage click on 5 then moves both.
    core.Display.SetMouseMode(1);
    // The group is chosen before the click, because a click in group mode puts the actuator under
    // the pointer into the chosen group.
    core.Display.ChooseGroup(core.Groups.GroupOfActuator(5));
    QTest::mouseClick(field, Qt::LeftButton, {}, pixel(9));
    EXPECT_EQ(core.Groups.GroupOfActuator(9), core.Groups.GroupOfActuator(5));
    // Back to voltage mode, since in group mode the next click would change the grouping instead
    // of the voltage.
    core.Display.SetMouseMode(0);
    QTest::mouseClick(field, Qt::LeftButton, {}, pixel(5));
    // Actuator 5 already stood at one step, so it now reads two. Actuator 9 was at 0 and reads two
    // steps as well: the group takes one common voltage rather than each member adding a step to
    // its own.
    EXPECT_EQ(port->DICode(channel), 2 * codePerStep);
    EXPECT_EQ(port->DICode(core.Mirrors.LastChannelMap().at(9) - 1), 2 * codePerStep);
}

TEST_F(MainFormTest, VoltageLimitBoxAndArrowsGoThroughTheOneLimitSetter) {
    MirrorSystem& core = Form.System();
    core.Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
    auto* box = Find<QLineEdit>("LimitVoltageBox");
    const QString limit = QString::number(core.CurrentMirror.LimitVoltage);
    EXPECT_EQ(box->text(), limit);

    // Text that is not a number is replaced by the current limit once it is committed.
    box->selectAll();
    QTest::keyClicks(box, "abc");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), limit);

    QTest::mouseClick(Find<QWidget>("VoltageLImitUpDownDown"), Qt::LeftButton);
    EXPECT_EQ(box->text(), QString::number(limit.toInt() - 1));
    EXPECT_EQ(core.CurrentMirror.LimitVoltage, limit.toInt() - 1);
}

// Every actuator at 100 V on the 12-bit USB driver (code 1364). Typing a limit changes nothing
// until it is committed; then every channel is at the limit at once and the Clipping lamp says so.
TEST_F(MainFormTest, TheLimitBoxAppliesWhatIsCommittedNotEachKeystroke) {
    MirrorSystem& core = Form.System();
    core.Drivers.OnDriverDblClick(std::string("USB_DI_40ch_12bit.ini"));
    core.Mirrors.LoadMirrorFile("MMDM_37ch_15mm.ini");
    core.Mirrors.SetLimitVoltage(100);
    core.Display.SetSetAllValue(100);
    core.Display.SetAllButtonClick();
    SimulatedUsbDriver* usb = core.UsbSimulator;
    const int device = usb->OpenDevice();
    ASSERT_GE(device, 0);
    auto code = [&](int actuator) {
        return usb->Code(device, core.Mirrors.LastChannelMap().at(actuator) - 1);
    };
    auto codeOf = [&](int volts) {
        return static_cast<int>(volts * static_cast<double>(core.DriverInfo.CodesPerVolt));
    };
    ASSERT_EQ(code(0), 1364);
    auto* box = Find<QLineEdit>("LimitVoltageBox");
    auto* lamp = Find<QLabel>("ClipLEDImage");

    struct Commit {
        const char* Typed;
        std::function<void()> Do;
        int Limit;
    };
    const Commit commits[] = {
        {"50", [&] { QTest::keyClick(box, Qt::Key_Return); }, 50},
        {"40",
         [&] {
             QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
             QApplication::sendEvent(box, &out);
         },
         40},
        // The arrows step from the typed value.
        {"31", [&] { QTest::mouseClick(Find<QWidget>("VoltageLImitUpDownDown"), Qt::LeftButton); }, 30},
    };
    int limit = 100;
    for (const Commit& c : commits) {
        EXPECT_EQ(Shown(lamp), LampImage(limit == 100 ? "GreenLedOn.bmp" : "YellowLedOn.bmp")) << c.Typed;
        box->selectAll();
        QTest::keyClicks(box, c.Typed);
        EXPECT_EQ(core.CurrentMirror.LimitVoltage, limit) << c.Typed;
        EXPECT_EQ(code(0), codeOf(limit)) << c.Typed;
        c.Do();
        limit = c.Limit;
        EXPECT_EQ(core.CurrentMirror.LimitVoltage, limit) << c.Typed;
        EXPECT_EQ(box->text(), QString::number(limit)) << c.Typed;
        for (int a = 0; a < 37; ++a)
            EXPECT_EQ(code(a), codeOf(limit)) << c.Typed << " actuator " << a;
        EXPECT_EQ(core.Plot.GetActuatorVoltage(36), limit) << c.Typed;
        EXPECT_EQ(Shown(lamp), LampImage("YellowLedOn.bmp")) << c.Typed;
    }

    // Typing 150 passes through 1 and 15 V only in the box.
    box->selectAll();
    QTest::keyClicks(box, "150");
    EXPECT_EQ(core.CurrentMirror.LimitVoltage, 30);
    EXPECT_EQ(code(0), codeOf(30));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(core.CurrentMirror.LimitVoltage, 150);
    EXPECT_EQ(code(0), codeOf(30));
}

// The 37-actuator mirror has extra channels on the 40-channel driver, the 61-actuator one has
// none and 21 actuators without a channel: the column goes, those actuators are drawn hatched, and
// a click on one says so instead of changing a voltage.
TEST_F(MainFormTest, TheDisplayShowsNoExtraColumnAndUnwiredActuatorsAfterAMirrorChange) {
    Form.resize(1000, 700);
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    MirrorSystem& core = Form.System();
    core.Drivers.OnDriverDblClick(std::string("USB_DI_40ch_12bit.ini"));
    core.Mirrors.LoadMirrorFile("MMDM_37ch_15mm.ini");
    auto* column = Find<DisplayPaintBox>("MirrorDisplayAuxPaintBox");
    auto* field = Find<DisplayPaintBox>("MirrorDisplayPlotPaintBox");
    auto faceOnly = [](const QImage& image) {
        const QRgb face = ToQColor(clBtnFace).rgb();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != face)
                    return false;
        return true;
    };
    column->repaint();
    EXPECT_FALSE(faceOnly(column->Picture()));

    core.Mirrors.LoadMirrorFile("MMDM_61ch_30mm.ini");
    column->repaint();
    field->repaint();
    EXPECT_TRUE(faceOnly(column->Picture()));

    double scale = 0;
    ASSERT_TRUE(core.Display.FieldScale(field->width(), field->height(), scale));
    auto pixel = [&](int k) {
        const TActuatorInfo& shape = core.Plot.Shape(k);
        return QPoint(Half(field->width()) + Near(scale * shape.X),
                      Half(field->height()) + Near(scale * shape.Y));
    };
    // A wired actuator shows white at 0 V; an unwired one grey and black hatching, never white.
    auto colours = [&](int k) {
        const QPoint c = pixel(k);
        const int r = Near(scale * core.Plot.Shape(k).Size1 / 4);
        std::set<QRgb> seen;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                seen.insert(field->Picture().pixel(c.x() + dx, c.y() + dy) & 0xFFFFFF);
        return seen;
    };
    EXPECT_TRUE(colours(5).count(0xFFFFFF));
    const std::set<QRgb> unwired = colours(45);
    EXPECT_TRUE(unwired.count(0xA0A0A0));
    EXPECT_TRUE(unwired.count(0x000000));
    EXPECT_FALSE(unwired.count(0xFFFFFF));

    QTest::mouseClick(field, Qt::LeftButton, {}, pixel(45));
    EXPECT_EQ(StatusText(), "Actuator 46 is not connected to a driver channel");
    EXPECT_EQ(core.Plot.GetActuatorVoltage(45), 0);
}

TEST_F(MainFormTest, MenuItemsCarryTheUsualKeysForTheWholeProgram) {
    struct Case {
        const char* Action;
        QKeySequence Keys;
    } cases[] = {{"FileMenuExit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
                 {"HelpMenuAbout", QKeySequence(Qt::Key_F1)}};
    for (const Case& c : cases) {
        auto* action = Find<QAction>(c.Action);
        EXPECT_EQ(action->shortcut(), c.Keys) << c.Action;
        // With the application context the keys also work while another window of the program has
        // the focus; Qt's default context covers only the action's own window.
        EXPECT_EQ(action->shortcutContext(), Qt::ApplicationShortcut) << c.Action;
    }
}

// Tab walks the window as it is laid out: the top band, the pages, then the mirror display.
TEST_F(MainFormTest, TabOrderFollowsTheLayout) {
    Form.resize(1000, 700);
    Form.show();
    // The walk below skips widgets that are not visible, so it has to wait until the window is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    // This list is both the expected order and the filter of the walk. Widgets not named here are
    // passed over, so a new control does not fail the test until it is added.
    const char* expected[] = {"LimitVoltageBox",
                              "MainPageControl",
                              "MirrorTypeListBox",
                              "MirrorTypeMemoBox",
                              "CurrentMirrorMemoBox",
                              "MirrorDisplayMouseControlRadioBoxItem0",
                              "MirrorDisplayVoltageStepEdit",
                              "MirrorDisplayVoltageSetButton",
                              "MirrorDisplayVoltageSetEdit",
                              "MirrorDisplayGroupEdit",
                              "MirrorDisplayVoltageZeroButton"};
    QWidget* start = Find<QWidget>("LimitVoltageBox");
    std::vector<std::string> visited;
    QWidget* w = start;
    // The focus chain is a ring, so the walk ends when it is back at its start. The condition
    // comes last because the start itself has to be recorded too.
    do {
        const std::string name = w->objectName().toStdString();
        // Qt's chain also holds hidden widgets and ones that do not accept Tab, so both are
        // filtered out to leave the stops a user would reach.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() &&
            std::find(std::begin(expected), std::end(expected), name) != std::end(expected))
            visited.push_back(name);
        w = w->nextInFocusChain();
    } while (w != start);
    EXPECT_EQ(visited, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

// The number of writes is known, so the access-speed dialog shows a determinate bar.
TEST_F(MainFormTest, AccessSpeedDialogShowsHowFarTheTestIs) {
    Form.BeginSpeedTestWait(DriverLoader::SpeedTestText);
    auto* dialog = Find<QProgressDialog>("SpeedTestDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(), "Calculating access speed");
    Form.ShowSpeedTestProgress(2500, 10000);
    EXPECT_EQ(dialog->minimum(), 0);
    EXPECT_EQ(dialog->maximum(), 10000);
    EXPECT_EQ(dialog->value(), 2500);
    Form.ShowSpeedTestProgress(10000, 10000);
    // A progress dialog with Qt's default automatic reset would fall back below its minimum on
    // reaching the maximum. Keeping 10000 here requires that reset to be off.
    EXPECT_EQ(dialog->value(), 10000);
    EXPECT_FALSE(dialog->wasCanceled());
    Form.EndSpeedTestWait();
    // Looked up directly because null is the expected result, which Find would report as a
    // failure. The dialog must be gone as soon as the call returns, without another pass of the
    // event loop.
    EXPECT_EQ(Form.findChild<QProgressDialog*>("SpeedTestDialog"), nullptr);
}

// At the window's design size the driver page shows every line of the current driver and the
// write rate below it, without scrolling.
TEST_F(MainFormTest, DriverPageShowsTheWholeCurrentDriverAndItsWriteRate) {
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    Form.SelectPage(DriverSetupPageIndex);
    Form.System().Drivers.OnDriverDblClick(std::string("USB_AX_80ch_12bit.ini"));
    Form.SelectPage(DriverSetupPageIndex); // a visit shows the rate again
    // Lets pending layout work finish, because the scroll bar's range is only meaningful once the
    // memo has its final size and text.
    QApplication::processEvents();
    auto* memo = Find<QPlainTextEdit>("CurrentDriverMemoBox");
    // Four line breaks mean five lines of text. A scroll bar maximum of 0 then says that they all
    // fit.
    EXPECT_EQ(memo->toPlainText().count('\n'), 4);
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(Find<QLabel>("DriverWriteRateLabel")->text().startsWith("Write rate: "));
}

TEST(MainFormStartupTest, MissingLampBitmapStopsStartup) {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place.
    char name[] = "/tmp/zolt-lamps-XXXXXX";
    std::filesystem::path folder = mkdtemp(name);
    // Two of the three lamp files are copied, so the missing yellow one is the sole lamp file the
    // error can be about.
    for (const char* file : {"RedLedOn.bmp", "GreenLedOn.bmp"})
        std::filesystem::copy_file(std::filesystem::path(DemoRun.toStdString()) / file, folder / file);
    RecordedNotices notices;
    TMainForm form(notices, SimulatedSettings(), DemoOptions(), QString::fromStdString(folder.string()));
    // The failure does not leave the constructor as an exception: the form exists and carries the
    // reason in StartupError, which must name the missing file.
    EXPECT_TRUE(form.StartupError().contains("YellowLedOn.bmp")) << form.StartupError().toStdString();
    std::filesystem::remove_all(folder);
}

// A lab PC without a parallel port and without ZOLT.ini: the real backends apply, the port
// cannot be opened, and the program still starts.
class NoParallelPortTest : public ::testing::Test {
protected:
    // A new folder for each test, empty at first, so ZOLT.ini exists only if the test writes it.
    NoParallelPortTest() {
        char name[] = "/tmp/zolt-noport-XXXXXX";
        Folder = mkdtemp(name);
    }
    ~NoParallelPortTest() override { std::filesystem::remove_all(Folder); }

    // The settings of Folder/ZOLT.ini; the parport device is one that cannot exist, so that the
    // test means the same on a PC that has a port.
    HardwareSettings Settings(RecordedNotices& notices) {
        HardwareSettings settings = HardwareSettings::Load(Folder / "ZOLT.ini", notices);
        settings.PortDevice = (Folder / "parport0").string();
        return settings;
    }
    // The expected text depends on the folder at the moment of the call: it mentions that ZOLT.ini
    // does not exist yet in the first test, but not in the second, which writes that file
    // beforehand.
    std::string Notice() const {
        const std::string device = (Folder / "parport0").string();
        return "Parallel output is unavailable: the ppdev backend could not open the parallel port " +
               device + ". Cannot open the parallel port device " + device +
               ": No such file or directory. If this PC has a parallel port, load its device driver "
               "(\"modprobe "
               "ppdev\"). Drivers on USB work as usual; a driver on the parallel port cannot be chosen. To "
               "use "
               "one, change Backend (ppdev, direct or simulated) or Device in the [Parallel Port] section "
               "of " +
               (Folder / "ZOLT.ini").string() +
               (std::filesystem::exists(Folder / "ZOLT.ini") ? "" : " (the file does not exist yet)") + ".";
    }

    std::filesystem::path Folder;
};

TEST_F(NoParallelPortTest, StartsWithOneNoticeAndRefusesParallelDrivers) {
    RecordedNotices notices;
    const HardwareSettings settings = Settings(notices);
    ASSERT_EQ(settings.PortBackend, HardwareSettings::PortKind::Ppdev);
    ASSERT_EQ(settings.UsbBackend, HardwareSettings::UsbKind::Libusb);
    TMainForm form(notices, settings, DemoOptions(), DemoRun);
    EXPECT_TRUE(form.StartupError().isEmpty()) << form.StartupError().toStdString();
    MirrorSystem& core = form.System();
    EXPECT_FALSE(core.PortInstalled());
    EXPECT_EQ(core.ParallelUnavailable(), Notice());
    // Most lab PCs have no port: no box to click away at every start.
    EXPECT_TRUE(notices.Entries.empty()) << notices.Texts().front();

    // Said once in the status line when the window shows, and in a notice inside the window
    // until the operator closes it.
    form.show();
    const std::string status =
        "Parallel output unavailable: the ppdev backend could not open the parallel port " +
        (Folder / "parport0").string();
    EXPECT_EQ(form.findChild<QStatusBar*>("MainStatusBar")->currentMessage().toStdString(), status);
    auto* banner = form.findChild<QWidget*>("ParallelPortNotice");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(form.findChild<QLabel*>("ParallelPortNoticeText")->text().toStdString(), Notice());
    QTest::mouseClick(form.findChild<QAbstractButton*>("ParallelPortNoticeCloseButton"), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());

    // A parallel driver is refused with the reason, and nothing changes.
    core.Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
    notices.Clear();
    core.Drivers.OnDriverDblClick(std::string("Parallel_DI_40ch_8bit.ini"));
    ASSERT_EQ(notices.Entries.size(), 1u);
    EXPECT_EQ(notices.Entries[0].Text,
              "The driver \"Parallel DI driver, 40 channels, 8 bit, 250 V\" "
              "(Parallel_DI_40ch_8bit.ini) is on the parallel port and was not loaded. " +
                  Notice());
    EXPECT_EQ(core.DriverInfo.DriverType, DriverNone);
    EXPECT_EQ(core.Output->Driver().DriverType, DriverNone);
    EXPECT_EQ(core.DriverName, "Mirror Driver");
    EXPECT_EQ(core.Drivers.LoadDriverFile("Parallel_AX_64ch_12bit.ini"), SpeedTestOutcome::DriverRefused);
}

TEST_F(NoParallelPortTest, UsbDriverOnTheSimulatedBackendWorks) {
    std::ofstream(Folder / "ZOLT.ini") << "[USB]\nBackend=simulated\nMakerName=Quillvarek\n";
    RecordedNotices notices;
    TMainForm form(notices, Settings(notices), DemoOptions(), DemoRun);
    ASSERT_TRUE(notices.Entries.empty()) << notices.Texts().front();
    EXPECT_EQ(form.System().ParallelUnavailable(), Notice());
    form.resize(1000, 700);
    form.show();
    MirrorSystem& core = form.System();
    notices.Clear();
    core.Drivers.OnDriverDblClick(std::string("USB_DI_20ch_8bit.ini"));
    core.Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
    EXPECT_TRUE(notices.Entries.empty()) << notices.Texts().front();
    EXPECT_EQ(core.DriverInfo.DriverType, UsbDI);
    EXPECT_EQ(core.DriverName, "USB DI driver, 20 channels, 8 bit, 250 V");
    ASSERT_NE(core.UsbSimulator, nullptr);

    // A left click on actuator 4 reaches its channel on the simulated USB driver.
    QWidget* field = form.findChild<QWidget*>("MirrorDisplayPlotPaintBox");
    ASSERT_NE(field, nullptr);
    double scale = 0;
    ASSERT_TRUE(core.Display.FieldScale(field->width(), field->height(), scale));
    const TActuatorInfo& shape = core.Plot.Shape(4);
    QTest::mouseClick(
        field, Qt::LeftButton, {},
        QPoint(Half(field->width()) + Near(scale * shape.X), Half(field->height()) + Near(scale * shape.Y)));
    const int channel = core.Mirrors.LastChannelMap().at(4) - 1;
    const int device = core.UsbSimulator->OpenDevice();
    ASSERT_GE(device, 0);
    EXPECT_EQ(core.UsbSimulator->Code(device, channel),
              static_cast<int>(core.Display.VoltageStep() * core.DriverInfo.CodesPerVolt));
}

// The demo's USB driver on the simulated device and a mirror, with the USB time-out shortened to
// 200 ms: a write whose transfers all time out takes 2 s instead of 100 s.
class MainFormUsbTest : public ::testing::Test {
protected:
    // Static because it is called while the member Form is being initialised, before the fixture
    // is fully constructed.
    static MirrorSystemOptions Options() {
        MirrorSystemOptions options = DemoOptions();
        options.Output.UsbTimeoutMs = 200;
        return options;
    }

    // The fatal checks stand here and not in a constructor, where they are not allowed. If one
    // fails, the test body is skipped and the null pointers are not used.
    void SetUp() override {
        ASSERT_TRUE(Form.StartupError().isEmpty()) << Form.StartupError().toStdString();
        Form.resize(1000, 700);
        Form.show();
        Core.Drivers.OnDriverDblClick(std::string("USB_DI_40ch_12bit.ini"));
        Core.Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
        // The tests below count on exactly one notice, so setting up must leave none behind.
        ASSERT_TRUE(Notice.Entries.empty()) << Notice.Texts().front();
        ASSERT_NE(Core.UsbSimulator, nullptr);
        Usb = Core.UsbSimulator;
        Field = Form.findChild<QWidget*>("MirrorDisplayPlotPaintBox");
        ASSERT_NE(Field, nullptr);
    }

    // The mouse event is delivered inside the call, so this returns only when the click's update
    // has ended; the timings below rely on that. A failed check leaves only this helper, not the
    // test.
    void ClickActuator(int k) {
        double scale = 0;
        ASSERT_TRUE(Core.Display.FieldScale(Field->width(), Field->height(), scale));
        const TActuatorInfo& shape = Core.Plot.Shape(k);
        QTest::mouseClick(Field, Qt::LeftButton, {},
                          QPoint(Half(Field->width()) + Near(scale * shape.X),
                                 Half(Field->height()) + Near(scale * shape.Y)));
    }
    QString StatusText() { return Form.findChild<QStatusBar*>("MainStatusBar")->currentMessage(); }
    // Renders the widget and reads one pixel inside the icon's triangle, so the position has to
    // follow if the icon is drawn elsewhere.
    QRgb DriverIconTriangle() {
        return Form.findChild<QWidget*>("DriverPaintBox")->grab().toImage().pixel(45, 13);
    }

    static constexpr int Maker = 1; // the mirror driver among SimulatedUsbDriver::DefaultDevices
    RecordedNotices Notice;
    TMainForm Form{Notice, SimulatedSettings(), Options(), DemoRun};
    // Bound to the form's system, so it must stay declared after Form.
    MirrorSystem& Core = Form.System();
    SimulatedUsbDriver* Usb = nullptr;
    QWidget* Field = nullptr;
};

// While every transfer times out, the window goes on handling events posted from another thread
// during a click: each time-out of the simulated device lasts until the window has answered an
// event posted when it began, so a window that did not answer would hold every time-out. The
// click's update ends after one write's attempts and says which channels it did not write.
TEST_F(MainFormUsbTest, TheWindowKeepsAnsweringWhileAWriteTimesOut) {
    Usb->TimeOutTransfers(Maker, -1);
    std::vector<unsigned> timeouts; // written by the output thread; read once the click has ended
    int unanswered = 0;
    bool dialogSeen = false;
    Usb->SetSleep([&](unsigned ms) {
        timeouts.push_back(ms);
        auto answer = std::make_shared<std::promise<void>>();
        std::future<void> answered = answer->get_future();
        QMetaObject::invokeMethod(
            &Form,
            [&, answer] {
                if (auto* dialog = Form.findChild<QProgressDialog*>("OutputWaitDialog"))
                    dialogSeen = dialogSeen || dialog->isVisible();
                answer->set_value();
            },
            Qt::QueuedConnection);
        // Only a guard against a window that never answers: the test fails on the count.
        if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            ++unanswered;
    });
    const std::uint64_t before = Usb->Attempts(Maker);
    ClickActuator(5);
    QCoreApplication::processEvents();
    Usb->SetSleep([](unsigned) {});

    // The attempts ran their course, for one channel only: ten time-outs of 200 ms.
    EXPECT_EQ(timeouts, std::vector<unsigned>(10, 200u));
    EXPECT_EQ(Usb->Attempts(Maker) - before, 10u);
    EXPECT_EQ(unanswered, 0);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(Form.findChild<QProgressDialog*>("OutputWaitDialog"), nullptr);

    ASSERT_EQ(Notice.Entries.size(), 1u);
    EXPECT_EQ(Notice.Entries[0].Caption, "ZOLT -- USB");
    EXPECT_EQ(
        Notice.Entries[0].Text.rfind(
            "The USB driver did not accept a write after 10 attempts. Driver channels not written: ", 0),
        0u)
        << Notice.Entries[0].Text;
    EXPECT_TRUE(StatusText().startsWith("USB write failed: ")) << StatusText().toStdString();
    EXPECT_EQ(Form.findChild<QWidget*>("DriverPaintBox")->toolTip(), UsbFailureReport::FailingHint);
    EXPECT_EQ(DriverIconTriangle(), HeaderFailing);

    // Answering again, the next click's write succeeds and the indicator is back to normal.
    Usb->TimeOutTransfers(Maker, 0);
    ClickActuator(5);
    EXPECT_EQ(Form.findChild<QWidget*>("DriverPaintBox")->toolTip(), "Display driver setup controls");
    EXPECT_NE(DriverIconTriangle(), HeaderFailing);
    EXPECT_EQ(Notice.Entries.size(), 1u);
}

// Cancel in the wait dialog ends the attempts: the transfer under way ends and no other starts.
TEST_F(MainFormUsbTest, CancelEndsTheAttempts) {
    Usb->TimeOutTransfers(Maker, -1);
    const std::uint64_t before = Usb->Attempts(Maker);
    std::uint64_t atCancel = 0;
    QString cancellingText;
    QTimer::singleShot(700, &Form, [&] {
        auto* dialog = Form.findChild<QProgressDialog*>("OutputWaitDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->labelText(), "Waiting for the USB driver to take the voltages");
        EXPECT_EQ(dialog->windowTitle(), "ZOLT -- USB");
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        cancellingText = dialog->labelText();
        atCancel = Usb->Attempts(Maker);
    });
    ClickActuator(5);
    // The transfer under way ends; at most one more began before the cancel reached the engine.
    ASSERT_GT(atCancel, before);
    EXPECT_LE(Usb->Attempts(Maker) - atCancel, 1u);
    EXPECT_LT(Usb->Attempts(Maker) - before, 10u);
    EXPECT_EQ(cancellingText, "Cancelling: waiting for the transfer under way to end");
    ASSERT_EQ(Notice.Entries.size(), 1u);
    EXPECT_EQ(Notice.Entries[0].Text.rfind("The USB write was cancelled. Driver channels not written: ", 0),
              0u)
        << Notice.Entries[0].Text;
    EXPECT_TRUE(StatusText().startsWith("USB write cancelled: ")) << StatusText().toStdString();
}

// A waveform on a device that is unplugged stops, the run indicator says so, and the operator
// is told.
TEST_F(MainFormUsbTest, AWaveformOnAnUnpluggedDeviceStops) {
    Core.Modes.SetRunMode(rmWaveform, rsRunning);
    ASSERT_EQ(Form.findChild<QLabel*>("RunningLabel")->text(), "Running");
    const std::uint64_t accepted = Usb->Accepted(Maker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Usb->Accepted(Maker) > accepted + 100; }, 5000));
    Usb->Unplug(Maker);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Form.findChild<QLabel*>("RunningLabel")->text() == "Stopped"; }, 5000));
    EXPECT_EQ(Core.Modes.RunState, rsStopped);
    EXPECT_EQ(Core.Output->GetCurrentMode(), OutputMode::Idle);
    ASSERT_EQ(Notice.Entries.size(), 1u);
    EXPECT_EQ(
        Notice.Entries[0].Text.rfind("The USB driver did not accept a waveform write after 10 attempts, so "
                                     "the waveform was stopped. Driver channels not written: ",
                                     0),
        0u)
        << Notice.Entries[0].Text;
    EXPECT_EQ(StatusText(), "Waveform stopped: USB write failed");
    EXPECT_EQ(Form.findChild<QWidget*>("DriverPaintBox")->toolTip(), UsbFailureReport::FailingHint);

    // Plugged in and chosen again: the indicator is back to normal.
    Usb->Plug(Maker);
    Core.Drivers.OnDriverDblClick(std::string("USB_DI_40ch_12bit.ini"));
    EXPECT_EQ(Form.findChild<QWidget*>("DriverPaintBox")->toolTip(), "Display driver setup controls");
    EXPECT_EQ(Notice.Entries.size(), 1u);
}

// Quitting while voltages are on the mirror asks what the mirror keeps: the voltages, 0 V on
// every channel of the driver, or Cancel (the program goes on). Checked at the simulated driver.
class QuitTest : public ::testing::Test {
protected:
    std::unique_ptr<TMainForm> Start() {
        auto form = std::make_unique<TMainForm>(Notice, SimulatedSettings(), DemoOptions(), DemoRun);
        EXPECT_TRUE(form->StartupError().isEmpty()) << form->StartupError().toStdString();
        form->show();
        MirrorSystem& core = form->System();
        core.Drivers.OnDriverDblClick(std::string("Parallel_DI_40ch_8bit.ini"));
        core.Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
        EXPECT_TRUE(Notice.Entries.empty()) << Notice.Texts().front();
        return form;
    }
    // Every channel of the driver, as the simulated driver decoded it.
    static std::vector<int> Codes(MirrorSystem& core) {
        std::vector<int> codes;
        for (int c = 0; c < core.Output->Driver().ChannelCount; ++c)
            codes.push_back(core.PortSimulator->DICode(c));
        return codes;
    }
    // Clicks button in the question once it is open; Question holds its text ("" if none came).
    void Answer(const char* button) {
        Question.clear();
        QTimer::singleShot(0, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->objectName() != "QuitVoltagesBox")
                return;
            Question = box->windowTitle() + ": " + box->text();
            QTest::mouseClick(box->findChild<QPushButton*>(button), Qt::LeftButton);
        });
    }

    RecordedNotices Notice;
    QString Question;
};

TEST_F(QuitTest, ExitAsksWhetherToLeaveTheVoltagesOnOrSetEveryChannelTo0V) {
    const QString asked = QString(TMainForm::QuitCaption) + ": " + TMainForm::QuitQuestion;
    const struct Case {
        const char* Button;
        bool Quits;
        bool Zeroed;
    } cases[] = {
        {"QuitLeaveVoltagesButton", true, false},
        {"QuitZeroVoltagesButton", true, true},
        {"QuitCancelButton", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Button);
        auto form = Start();
        MirrorSystem& core = form->System();
        // A larger mirror first: channels the present map leaves out keep its voltages.
        core.Mirrors.LoadMirrorFile("Rect_32ch_10mm.ini");
        core.Groups.SetAllVoltages(60);
        core.Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
        core.Groups.SetAllVoltages(100);
        const std::vector<int> before = Codes(core);
        ASSERT_LE(std::count(before.begin(), before.end(), 0), 40 - 19) << ::testing::PrintToString(before);
        Answer(c.Button);
        EXPECT_EQ(form->ConfirmQuit(), c.Quits);
        EXPECT_EQ(Question, asked);
        EXPECT_EQ(Codes(core), c.Zeroed ? std::vector<int>(40, 0) : before);
    }
}

TEST_F(QuitTest, NothingIsAskedWhenTheMirrorHoldsNoVoltage) {
    auto form = Start();
    Answer("QuitCancelButton");
    EXPECT_TRUE(form->ConfirmQuit());
    EXPECT_EQ(Question, "");
    // A running source puts voltages on however the stored ones stand.
    form->System().Modes.PulseStep = [] {};
    form->System().Modes.SetRunMode(rmPulseLoop, rsRunning);
    Answer("QuitCancelButton");
    EXPECT_FALSE(form->ConfirmQuit());
    EXPECT_NE(Question, "");
}

// The window's close button asks too; a close that comes from quitting (Exit after its
// question, the end of the session) does not.
TEST_F(QuitTest, TheCloseButtonAsksButAQuitsCloseDoesNot) {
    auto form = Start();
    form->System().Groups.SetAllVoltages(100);
    for (const char* button : {"QuitCancelButton", "QuitLeaveVoltagesButton"}) {
        SCOPED_TRACE(button);
        Answer(button);
        QCloseEvent byTheButton;
        QSpontaneKeyEvent::setSpontaneous(&byTheButton);
        // Straight to the window: sendEvent would make the event non-spontaneous.
        static_cast<QObject*>(form.get())->event(&byTheButton);
        EXPECT_NE(Question, "");
        EXPECT_EQ(byTheButton.isAccepted(), button != std::string("QuitCancelButton"));
    }
    auto other = Start();
    other->System().Groups.SetAllVoltages(100);
    Answer("QuitCancelButton");
    QCloseEvent byQuit;
    QApplication::sendEvent(other.get(), &byQuit);
    EXPECT_EQ(Question, "");
    EXPECT_TRUE(byQuit.isAccepted());
}

// Voltages from the Surface window are put on as a whole: a running source stops and a Zernike
// shape is forgotten (the next slider move starts from the voltages on the mirror).
using SurfaceApplyTest = QuitTest;

TEST_F(SurfaceApplyTest, VoltagesFromTheSurfaceWindowEndARunningSourceAndAZernikeShape) {
    for (const bool pulseLoop : {false, true}) {
        SCOPED_TRACE(pulseLoop ? "a running pulse loop" : "a Zernike shape");
        auto form = Start();
        MirrorSystem& core = form->System();
        if (pulseLoop) {
            core.Modes.PulseStep = [] {};
            core.Modes.SetRunMode(rmPulseLoop, rsRunning);
        } else {
            core.Groups.SetOneToOneGroups();
            std::array<std::optional<int>, ZernikeControlCount> defocus{};
            defocus[2] = 40;
            ASSERT_EQ(core.Aberrations.SetControls(defocus), "");
            ASSERT_TRUE(core.Aberrations.Ready());
        }
        form->findChild<QAction*>("WindowsMenuSurface")->trigger();
        auto* surface = form->findChild<SurfaceForm*>("SurfaceForm");
        ASSERT_NE(surface, nullptr);

        ASSERT_EQ(surface->Control().Apply(std::vector<int>(19, 30)), "");
        EXPECT_EQ(core.Modes.RunState, rsStopped);
        EXPECT_EQ(core.Modes.RunMode, rmManual);
        EXPECT_FALSE(core.Aberrations.Ready());
        EXPECT_EQ(core.Plot.GetActuatorVoltage(7), 30);
    }
}

} // namespace
