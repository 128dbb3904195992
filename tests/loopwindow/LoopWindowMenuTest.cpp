// Tests of the Loop window in the program: the Windows menu opens it on the program's own loop.
#include "ui/loop/LoopWindow.h"

#include "RecordedNotices.h"
#include "app/LoopControl.h"
#include "platform/HardwareSettings.h"
#include "timing/QtMainThreadPost.h"
#include "ui/shell/MainForm.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(LoopWindowMenu, OpensTheWindowAndSaysWhyCalibrateCannotStartWithoutACamera) {
    RecordedNotices notices;
    HardwareSettings settings;
    settings.PortBackend = HardwareSettings::PortKind::Simulated;
    settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
    MirrorSystemOptions options;
    options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
    TMainForm form(notices, settings, options, ZOLT_SOURCE_DIR "/demo/run");
    ASSERT_TRUE(form.StartupError().isEmpty());
    auto* action = form.findChild<QAction*>("WindowsMenuLoop");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Loop");
    action->trigger();
    auto* window = form.findChild<LoopWindow*>("LoopWindow");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Loop");
    window->close();
    EXPECT_FALSE(window->isVisible());
    action->trigger();
    EXPECT_EQ(form.findChild<LoopWindow*>("LoopWindow"), window);

    // A mirror and the main thread's poster, as the program has them, but no camera open: the
    // loop's refusal, word for word, is the status line.
    LoopControl& loop = *form.System().Loop;
    QtMainThreadPost poster;
    loop.SetPoster(&poster);
    form.System().Drivers.OnDriverDblClick(std::string("USB_DI_40ch_12bit.ini"));
    form.System().Mirrors.LoadMirrorFile("MMDM_37ch_15mm.ini");
    ASSERT_FALSE(loop.Status().CameraOpen);
    auto* calibrate = window->findChild<QPushButton*>("loopCalibrateButton");
    ASSERT_TRUE(calibrate->isEnabled());
    QTest::mouseClick(calibrate, Qt::LeftButton);
    const std::string refusal = loop.Calibrate().Error();
    ASSERT_FALSE(refusal.empty());
    EXPECT_EQ(window->findChild<QLabel*>("loopStatusLabel")->text().toStdString(), refusal);
    EXPECT_NE(refusal.find("camera"), std::string::npos) << refusal;
    EXPECT_EQ(loop.Status().Phase, LoopPhase::Open);
    poster.Shutdown();
    loop.SetPoster(nullptr);
}

} // namespace
