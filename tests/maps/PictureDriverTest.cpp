// The picture and the simulated drivers agree: a mirror starts at 0 V, a lower limit cuts at once,
// and actuators without a driver channel hold no voltage.
#include "QuietRunModes.h"
#include "RecordedNotices.h"
#include "app/DeviceSetupView.h"
#include "app/MirrorSystem.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

HardwareSettings SimulatedSettings() {
    HardwareSettings settings;
    settings.PortBackend = HardwareSettings::PortKind::Simulated;
    settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
    settings.MakerName = SimulatedUsbDriver::SimulatedMakerName;
    return settings;
}

MirrorSystemOptions DemoOptions() {
    MirrorSystemOptions options;
    options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
    options.Drivers.PollMs = 2;
    return options;
}

// What the loaders show on the window: the status line and the Clipping lamp.
struct LampView final : DeviceSetupView {
    void ShowStatus(StatusKind, const std::string& text) override { Statuses.push_back(text); }
    void ShowClipping(bool clipped) override { Lamp.push_back(clipped); }
    std::vector<std::string> Statuses;
    std::vector<bool> Lamp;
};

struct Rig {
    explicit Rig(const std::string& driver) {
        System.Drivers.OnDriverDblClick(driver);
        System.Mirrors.SetView(&View);
        System.Display.ShowStatus = [this](const std::string& text) { DisplayStatuses.push_back(text); };
    }

    // The channel table the simulated driver decoded.
    std::vector<int> Codes() const {
        const ZOLTdriverInfo& driver = System.Output->Driver();
        std::vector<int> codes;
        for (int c = 0; c < driver.ChannelCount; ++c) {
            switch (driver.DriverType) {
            case ParallelDI:
                codes.push_back(System.PortSimulator->DICode(c));
                break;
            case ParallelAX:
                codes.push_back(System.PortSimulator->AXCode(c));
                break;
            default:
                codes.push_back(System.UsbSimulator->Code(System.UsbSimulator->OpenDevice(), c));
                break;
            }
        }
        return codes;
    }
    // The channel (0-based) the current map gives element e.
    int Channel(int e) const { return System.Output->ChannelMapEntry(e); }
    int CodeOf(int volts) const {
        return static_cast<int>(volts * static_cast<double>(System.Output->Driver().CodesPerVolt));
    }
    void Click(int element, int volts) {
        System.Display.SetVoltageStep(volts);
        System.Display.ClickDisplayElement(element, ClickLeft);
    }
    std::vector<int> Shown() const {
        std::vector<int> volts;
        for (int i = 0; i < System.Plot.ShapeCount(); ++i)
            volts.push_back(System.Plot.GetActuatorVoltage(i));
        for (int j = 0; j < System.Plot.ExtraCount(); ++j)
            volts.push_back(System.Plot.GetExtraVoltage(System.Plot.ShapeCount() + j));
        return volts;
    }

    RecordedNotices Notice;
    QuietRunTimer Timer;
    QuietRunView RunView;
    MirrorSystem System{Notice, SimulatedSettings(), Timer, RunView, DemoOptions()};
    LampView View;
    std::vector<std::string> DisplayStatuses;
};

bool AllZero(const std::vector<int>& values) {
    return std::all_of(values.begin(), values.end(), [](int v) { return v == 0; });
}

struct Reapply {
    const char* Driver;
    const char* First;
    const char* Second;
};

class MirrorApply : public ::testing::TestWithParam<Reapply> {};

// Voltages on actuators 0 and 10 and on the first extra channel; then a mirror is applied. The
// driver, the picture and the stored voltages all read 0 V, and the next click brings nothing back.
TEST_P(MirrorApply, StartsAtZeroVoltsOnEveryChannelOfTheOldAndTheNewMap) {
    const Reapply& c = GetParam();
    Rig rig(c.Driver);
    rig.System.Mirrors.LoadMirrorFile(c.First);
    ASSERT_TRUE(rig.Notice.Entries.empty()) << rig.Notice.Texts().front();
    ASSERT_GT(rig.System.Plot.ExtraCount(), 0);
    rig.Click(0, 150);
    rig.Click(10, 90);
    rig.Click(rig.System.Plot.ShapeCount(), 50);
    const std::vector<int> before = rig.Codes();
    ASSERT_EQ(before.at(rig.Channel(0)), rig.CodeOf(150));
    ASSERT_EQ(before.at(rig.Channel(10)), rig.CodeOf(90));
    ASSERT_EQ(before.at(rig.Channel(rig.System.Plot.ShapeCount())), rig.CodeOf(50));

    rig.View.Lamp.clear();
    rig.System.Mirrors.LoadMirrorFile(c.Second);
    EXPECT_TRUE(AllZero(rig.Codes()));
    EXPECT_TRUE(AllZero(rig.Shown()));
    EXPECT_TRUE(AllZero(rig.System.Groups.ActuatorVoltages()));
    EXPECT_EQ(rig.View.Lamp, std::vector<bool>{false});

    rig.Click(5, 10);
    std::vector<int> expected(rig.Codes().size(), 0);
    expected.at(rig.Channel(5)) = rig.CodeOf(10);
    EXPECT_EQ(rig.Codes(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Mirrors, MirrorApply,
    ::testing::Values(Reapply{"USB_DI_40ch_12bit.ini", "MMDM_37ch_15mm.ini", "MMDM_37ch_15mm.ini"},
                      Reapply{"USB_DI_40ch_12bit.ini", "MMDM_37ch_15mm.ini", "MMDM_61ch_30mm.ini"},
                      Reapply{"USB_DI_40ch_12bit.ini", "MMDM_37ch_15mm.ini", "Rect_32ch_10mm.ini"},
                      Reapply{"Parallel_DI_40ch_8bit.ini", "MMDM_37ch_15mm.ini", "MMDM_19ch_15mm.ini"}));

// The 61-actuator mirror on 40 channels: no extra channels, and actuators 41-61 are not wired.
TEST(NotConnected, ActuatorsWithoutAChannelHoldNoVoltageAndAClickSaysSo) {
    Rig rig("USB_DI_40ch_12bit.ini");
    rig.System.Mirrors.LoadMirrorFile("MMDM_37ch_15mm.ini");
    rig.System.Mirrors.LoadMirrorFile("MMDM_61ch_30mm.ini");
    ASSERT_EQ(rig.System.Plot.ShapeCount(), 61);
    EXPECT_EQ(rig.System.Plot.ExtraCount(), 0);
    for (int i = 0; i < 61; ++i)
        EXPECT_EQ(rig.System.Plot.IsConnected(i), i < 40) << "actuator " << i;

    rig.Click(45, 30);
    EXPECT_EQ(rig.System.Plot.GetActuatorVoltage(45), 0);
    EXPECT_EQ(rig.DisplayStatuses,
              std::vector<std::string>{"Actuator 46 is not connected to a driver channel"});
    EXPECT_TRUE(AllZero(rig.Codes()));

    // Set All reaches every channel; the actuators without one still show 0 V.
    rig.System.Display.SetSetAllValue(20);
    rig.System.Display.SetAllButtonClick();
    EXPECT_EQ(rig.Codes(), std::vector<int>(40, rig.CodeOf(20)));
    for (int i = 0; i < 61; ++i)
        EXPECT_EQ(rig.System.Plot.GetActuatorVoltage(i), i < 40 ? 20 : 0) << "actuator " << i;
}

// Every actuator at 100 V (code 1364 on the 12-bit driver); a lower limit, however it is
// committed, is on every channel at once, in the picture, and on the Clipping lamp.
TEST(LowerLimit, EveryCommitCutsEveryChannelAtOnce) {
    struct Commit {
        const char* Name;
        void (*Do)(MirrorLoader&);
        int Limit;
    };
    const Commit commits[] = {
        {"box", [](MirrorLoader& m) { m.OnLimitVoltageBoxChange("50"); }, 50},
        {"arrow", [](MirrorLoader& m) { m.OnLimitVoltageUpDnClick(false); }, 99},
        {"setter", [](MirrorLoader& m) { m.SetLimitVoltage(1); }, 1},
    };
    for (const Commit& c : commits) {
        Rig rig("USB_DI_40ch_12bit.ini");
        rig.System.Mirrors.LoadMirrorFile("MMDM_37ch_15mm.ini");
        rig.System.Mirrors.SetLimitVoltage(100);
        rig.System.Display.SetSetAllValue(100);
        rig.System.Display.SetAllButtonClick();
        for (int e = 37; e < 40; ++e)
            rig.Click(e, 100); // the extra channels too: Set All leaves them
        const std::vector<int> full = rig.Codes();
        ASSERT_EQ(full, std::vector<int>(40, 1364)) << c.Name;
        rig.View.Lamp.clear();
        rig.View.Statuses.clear();

        c.Do(rig.System.Mirrors);
        EXPECT_EQ(rig.Codes(), std::vector<int>(40, rig.CodeOf(c.Limit))) << c.Name;
        EXPECT_EQ(rig.Shown(), std::vector<int>(40, c.Limit)) << c.Name;
        EXPECT_EQ(rig.View.Lamp, std::vector<bool>{true}) << c.Name;
        EXPECT_EQ(rig.View.Statuses, std::vector<std::string>{MirrorLoader::LimitCutText(c.Limit)}) << c.Name;

        // A higher limit brings nothing back and cuts nothing.
        rig.System.Mirrors.SetLimitVoltage(200);
        EXPECT_EQ(rig.Codes(), std::vector<int>(40, rig.CodeOf(c.Limit))) << c.Name;
        EXPECT_EQ(rig.View.Lamp, std::vector<bool>{true}) << c.Name;
    }
}

} // namespace
