// Tests of the driver choice and of voltages reaching the channels the map names, on the simulated port.
#include "app/DriverLoader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "MapTestRig.h"
#include "RecordingOutputView.h"
#include "platform/HardwareSettings.h"

namespace {

// Code of v volts (under the limit) on the 8-channel DI fixture driver: 255 codes over 100 V, the
// product taken in single precision and truncated, as the engine converts.
int DICodeOf(int volts) {
    return ZOLToutputThread::CodeForVolts(volts, {255.0f / 100.0f, 1000, 255});
}

std::vector<int> DICodes(const SimulatedParallelDriver& port, int channels) {
    std::vector<int> codes;
    for (int c = 0; c < channels; ++c)
        codes.push_back(port.DICode(c));
    return codes;
}

// ---- The load sequence ----

TEST(DriverChoice, LoadsBothDescriptionsTheMapAndTheGenericMirrorTwice) {
    MapRig rig({.StartThread = true});
    rig.Drivers->OnDriverDblClick("drv_d8.ini");

    EXPECT_EQ(
        rig.View.StatusTexts(),
        (std::vector<std::string>{
            "Loading driver file 'drv_d8.ini'",
            // The map for the placeholder mirror and the new driver: none, so the default.
            "Loading default actuator map",
            // No real mirror yet: the generic mirror for eight channels.
            "Loading mirror file 'M0_8chan.ini'", "Loading default actuator map", "Calculating access speed",
            // And once more after the driver, as the current mirror.
            "Loading mirror file 'M0_8chan.ini'", "Loading default actuator map"}));
    EXPECT_TRUE(rig.Notice.Entries.empty());
    EXPECT_EQ(rig.Driver->DeviceName, "DI driver, 8 channels");
    EXPECT_EQ(rig.Output->Driver().DeviceName, "DI driver, 8 channels");
    EXPECT_EQ(rig.View.DriverLines.front(), "Name : DI driver, 8 channels");
    EXPECT_EQ(rig.Drivers->DriverName(), "DI driver, 8 channels");
    EXPECT_EQ(rig.View.DriverName, "DI driver, 8 channels");
    EXPECT_EQ(rig.Mirrors->CurrentMirrorFile(), "M0_8chan.ini");
    EXPECT_TRUE(rig.Mirrors->NoRealMirrorLoadedYet());
    EXPECT_EQ(rig.View.WaitText, "Calculating access speed");
    EXPECT_EQ(rig.View.WaitsBegun, 1);
    EXPECT_EQ(rig.View.WaitsEnded, 1);
    EXPECT_EQ(rig.View.StripRepaints, 1);
    EXPECT_EQ(rig.Output->GetRequestedMode(), OutputMode::Idle);
    EXPECT_GT(rig.Output->GetWriteRate(), 0.0f);
    // The wait knew how far the test was: it ends at all of the parallel port's 100 000 writes.
    ASSERT_FALSE(rig.View.Progress.empty());
    EXPECT_EQ(rig.View.Progress.back(), (std::pair<int, int>{100000, 100000}));
    EXPECT_EQ(rig.Drivers->WriteRateText(),
              "Write rate: " + std::to_string(std::lround(rig.Output->GetWriteRate())) +
                  " channel writes per second");
}

// A refused description ends the choice at its one message: no generic mirror, no map, no
// write-rate test, no zeroing; the previous driver stays in the window and in the engine.
TEST(DriverChoice, ARefusedDriverFileChangesNothingElse) {
    struct Case {
        const char* File;
        const char* Message;
    } cases[] = {
        {"drv_d8_wide.ini", "\"drv_d8_wide.ini\" gives MaxDigitalValue 4095, but a \"Parallel, DI\" driver "
                            "carries codes up to 255"},
        {"drv_d8_negative.ini", "\"drv_d8_negative.ini\" gives MaxVoltage -300: a driver description needs a "
                                "full-scale voltage of at least 1 V, in whole volts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        // First choice: nothing was chosen before.
        MapRig fresh({.StartThread = true});
        fresh.Drivers->OnDriverDblClick(std::string(c.File));
        EXPECT_EQ(fresh.Notice.Texts(), std::vector<std::string>{c.Message});
        EXPECT_EQ(fresh.View.StatusTexts(),
                  std::vector<std::string>{"Loading driver file '" + std::string(c.File) + "'"});
        EXPECT_EQ(fresh.View.WaitsBegun, 0);
        EXPECT_EQ(fresh.Driver->DeviceName, "No Driver");
        EXPECT_EQ(fresh.Output->Driver().DeviceName, "No Driver");
        EXPECT_EQ(fresh.Drivers->DriverName(), "Mirror Driver");
        EXPECT_EQ(fresh.Port->RegisterWrites(), 0u);

        // After a good driver and a mirror: both stay as they were, nothing is written.
        MapRig rig({.StartThread = true});
        rig.Drivers->OnDriverDblClick("drv_d8.ini");
        rig.Mirrors->LoadMirrorFile("mir_m5.ini");
        rig.Notice.Clear();
        rig.View.Statuses.clear();
        const std::uint64_t writes = rig.Port->RegisterWrites();
        const std::vector<int> map = rig.EngineMap(8);
        EXPECT_EQ(rig.Drivers->LoadDriverFile(c.File), SpeedTestOutcome::DriverRefused);
        rig.Drivers->OnDriverDblClick(std::string(c.File));
        EXPECT_EQ(rig.Notice.Texts(), (std::vector<std::string>{c.Message, c.Message}));
        EXPECT_EQ(rig.View.StatusTexts(),
                  (std::vector<std::string>{"Loading driver file '" + std::string(c.File) + "'",
                                            "Loading driver file '" + std::string(c.File) + "'"}));
        EXPECT_EQ(rig.View.WaitsBegun, 1);
        EXPECT_EQ(rig.Driver->DeviceName, "DI driver, 8 channels");
        EXPECT_EQ(rig.Output->Driver().DeviceName, "DI driver, 8 channels");
        EXPECT_EQ(rig.EngineMap(8), map);
        EXPECT_EQ(rig.Mirrors->CurrentMirrorFile(), "mir_m5.ini");
        EXPECT_EQ(rig.Port->RegisterWrites(), writes);
    }
}

// A USB driver whose device times out: each update ends after one write's attempts, the
// write-rate test stops at its first write, and the whole choice brings one message.
TEST(DriverChoice, AUsbDriverThatDoesNotAnswerIsToldOnce) {
    MapRig rig({.StartThread = true});
    RecordingOutputView output;
    rig.Output->SetView(&output);
    constexpr int Maker = 1;
    rig.Usb->TimeOutTransfers(Maker, -1);
    EXPECT_EQ(rig.Drivers->LoadDriverFile("drv_u8.ini"), SpeedTestOutcome::OutputFailed);
    EXPECT_EQ(
        rig.Notice.Texts(),
        std::vector<std::string>{
            "The USB driver did not accept a write after 10 attempts. Driver channels not written: 1-8. The "
            "mirror may not have the voltages shown. Check the USB cable and the driver's power, then choose "
            "the driver again on the Driver Setup page."});
    ASSERT_FALSE(output.Statuses.empty());
    EXPECT_EQ(output.Statuses.front(), "USB write failed: 8 channels not written");
    EXPECT_EQ(output.Statuses.back(), "Write-rate test stopped: USB write failed");
    EXPECT_EQ(output.Failing, std::vector<bool>{true});
    // Ten attempts per update (zeroing, generic mirror, write-rate test), not ten per channel.
    EXPECT_EQ(rig.Usb->Attempts(Maker) % 10, 0u);
    EXPECT_LE(rig.Usb->Attempts(Maker), 30u);
    EXPECT_EQ(rig.Output->GetRequestedMode(), OutputMode::Idle);
    EXPECT_EQ(rig.View.DriverName, "USB DI driver, 8 channels");
}

TEST(DriverChoice, NothingSelectedAndNoMirrorYetDoesNothing) {
    MapRig rig({.StartThread = true});
    rig.Drivers->OnDriverDblClick(std::nullopt);
    EXPECT_TRUE(rig.View.Statuses.empty());
    EXPECT_EQ(rig.Plot.ShapeCount(), 0);
    EXPECT_EQ(rig.Output->Driver().DeviceName, "No Driver");
}

TEST(DriverChoice, NothingSelectedAppliesTheCurrentMirrorAgain) {
    MapRig rig({.StartThread = true});
    rig.Drivers->OnDriverDblClick("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile("mir_m5.ini");
    rig.View.Statuses.clear();
    rig.Drivers->OnDriverDblClick(std::nullopt);
    EXPECT_EQ(
        rig.View.StatusTexts(),
        (std::vector<std::string>{"Loading mirror file 'mir_m5.ini'",
                                  "Loading actuator map '" + (MapData / "ActMapM5-D8.dat").string() + "'"}));
}

// The write-rate test never ends when the engine thread does not run.
TEST(DriverChoice, AWriteRateTestThatNeverEndsIsGivenUpAfterTheBound) {
    MapRig rig({.StartThread = false, .MaxWaitMs = 5000});
    const auto outcome = rig.Drivers->LoadDriverFile("drv_d8.ini");
    EXPECT_EQ(outcome, SpeedTestOutcome::TimedOut);
    EXPECT_EQ(rig.View.WaitCalls, 5);
    ASSERT_EQ(rig.Notice.Entries.size(), 1u);
    EXPECT_EQ(rig.Notice.Entries[0].Caption, "ZOLT -- Driver");
    EXPECT_EQ(
        rig.Notice.Entries[0].Text,
        "The write-rate test of driver \"DI driver, 8 channels\" did not finish within 5 s; the driver may "
        "not be answering. Check its connection and power, then choose the driver again.");
    // The choice still completes: the engine is asked to idle, the strip names the driver.
    EXPECT_EQ(rig.Output->GetRequestedMode(), OutputMode::Idle);
    EXPECT_EQ(rig.View.DriverName, "DI driver, 8 channels");
    EXPECT_EQ(rig.View.WaitsEnded, 1);
    EXPECT_EQ(rig.Drivers->WriteRateText(),
              "Write rate: not measured (the test did not finish)\nWaveforms are "
              "timed by 1300000 channel writes per second");
}

TEST(DriverChoice, TheOperatorCanCancelTheWait) {
    MapRig rig({.StartThread = false});
    rig.View.CancelAtCall = 3;
    EXPECT_EQ(rig.Drivers->LoadDriverFile("drv_d8.ini"), SpeedTestOutcome::Cancelled);
    EXPECT_EQ(rig.View.WaitCalls, 3);
    EXPECT_TRUE(rig.Notice.Entries.empty());
    EXPECT_EQ(rig.View.StatusTexts().back(), "Write-rate test cancelled");
    EXPECT_EQ(rig.View.StatusTexts()[rig.View.StatusTexts().size() - 2], "Calculating access speed");
    EXPECT_EQ(rig.Output->GetRequestedMode(), OutputMode::Idle);
    EXPECT_EQ(rig.Drivers->WriteRateText(),
              "Write rate: not measured (the test was cancelled)\nWaveforms are "
              "timed by 1300000 channel writes per second");
}

TEST(DriverChoice, WarnsAboutAnAXDriverOnAPpdevPort) {
    HardwareSettings ppdev;
    ppdev.PortBackend = HardwareSettings::PortKind::Ppdev;
    for (const char* file : {"drv_ax8.ini", "drv_d8.ini"}) {
        MapRig rig({.StartThread = true});
        DriverLoaderOptions options;
        options.Settings = &ppdev;
        options.Clock = &rig.Clock;
        DriverLoader loader(*rig.Driver, *rig.Output, *rig.Mirrors, *rig.Groups, rig.Notice, options);
        loader.SetView(&rig.View);
        loader.LoadDriverFile(file);
        EXPECT_EQ(rig.Notice.Entries.size(), std::string(file) == "drv_ax8.ini" ? 1u : 0u) << file;
    }
}

TEST(DriverChoice, GenericMirrorName) {
    EXPECT_EQ(DriverLoader::GenericMirrorFileName(32), "M0_32chan.ini");
}

// ---- End to end on the simulated DI driver ----

// A driver, then a mirror of four pads whose map (ActMapE4-D8.dat) is
//   actuator 0 -> channel 3, 1 -> 1, 2 -> unconnected, 3 -> 2, extra 0 -> 8, extra 1 -> 7.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (int c = 0; c < 8; ++c) {
            // Something on every channel before the driver load.
            rig.Port->WriteData(static_cast<std::uint8_t>(c));
            rig.Port->WriteControl(0x0B ^ 0x02);
            rig.Port->WriteControl(0x0B);
            rig.Port->WriteData(0x40);
            rig.Port->WriteControl(0x0B ^ 0x01);
            rig.Port->WriteControl(0x0B);
        }
        rig.Drivers->OnDriverDblClick("drv_d8.ini");
        rig.Mirrors->LoadMirrorFile("mir_e4.ini");
        ASSERT_TRUE(rig.Notice.Entries.empty()) << rig.Notice.Texts().front();
        ASSERT_EQ(rig.Mirrors->ExtraChannelCount(), 2);
    }

    void SetActuator(int a, int volts) {
        rig.Groups->SetGroupVoltage(a + 1, volts);
        rig.Groups->ApplyVoltages();
    }

    MapRig rig{{.StartThread = true}};
};

TEST_F(EndToEnd, TheDriverLoadPutsCodeZeroOnEveryChannel) {
    // The fixture gave each channel a code before the load; the check is meaningful only then.
    MapRig fresh({.StartThread = true});
    fresh.Port->WriteData(5);
    fresh.Port->WriteControl(0x0B ^ 0x02);
    fresh.Port->WriteControl(0x0B);
    fresh.Port->WriteData(0x40);
    fresh.Port->WriteControl(0x0B ^ 0x01);
    fresh.Port->WriteControl(0x0B);
    ASSERT_EQ(fresh.Port->DICode(5), 0x40);
    fresh.Drivers->LoadDriverFile("drv_d8.ini");
    EXPECT_EQ(DICodes(*fresh.Port, 8), std::vector<int>(8, 0));
    for (int c = 0; c < 8; ++c)
        EXPECT_GE(fresh.Port->DILoads(c), 1u) << "channel " << c;
}

TEST_F(EndToEnd, EachActuatorDrivesExactlyTheChannelItsMapNames) {
    // Channel (0-based) of each actuator; -1: not connected.
    const std::vector<int> channelOf = {2, 0, -1, 1};
    for (int a = 0; a < 4; ++a) {
        const std::vector<int> before = DICodes(*rig.Port, 8);
        SetActuator(a, 20 + a);
        std::vector<int> expected = before;
        if (channelOf[static_cast<std::size_t>(a)] >= 0)
            expected[static_cast<std::size_t>(channelOf[static_cast<std::size_t>(a)])] = DICodeOf(20 + a);
        EXPECT_EQ(DICodes(*rig.Port, 8), expected) << "actuator " << a;
    }
}

TEST_F(EndToEnd, ExtraChannelsReachTheirChannels) {
    rig.Groups->SetChannelVoltage(4, 30); // extra 0 -> channel 8
    rig.Groups->SetChannelVoltage(5, 40); // extra 1 -> channel 7
    rig.Groups->ApplyVoltages();
    EXPECT_EQ(DICodes(*rig.Port, 8), (std::vector<int>{0, 0, 0, 0, 0, 0, DICodeOf(40), DICodeOf(30)}));
    EXPECT_EQ(rig.Plot.GetExtraVoltage(4), 30);
    EXPECT_EQ(rig.Plot.GetExtraVoltage(5), 40);
}

TEST_F(EndToEnd, TheVoltageLimitClipsWhatIsWritten) {
    // The mirror's limit is 50 V.
    SetActuator(0, 80);
    EXPECT_EQ(rig.Port->DICode(2), DICodeOf(50));
    EXPECT_EQ(rig.Groups->ActuatorVoltages()[0], 80); // stored as set
    // Above the driver's 100 V the driver's maximum bounds it.
    rig.Mirrors->SetLimitVoltage(400);
    SetActuator(0, 300);
    EXPECT_EQ(rig.Port->DICode(2), DICodeOf(100));
    rig.Mirrors->SetLimitVoltage(10);
    rig.Groups->ApplyVoltages();
    EXPECT_EQ(rig.Port->DICode(2), DICodeOf(10));
}

} // namespace
