// Tests of the output engine: conversion, map, groups, setters, modes, waveform and end-to-end output.
#include "output/ZOLToutputThread.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "OutputTestSupport.h"
#include "RecordedNotices.h"
#include "RecordingOutputView.h"
#include "platform/Notices.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"

namespace {

constexpr float Pi = 3.14159265358979f;

// An output engine on the simulated port and USB devices, with a clock that moves only when told.
struct Engine {
    explicit Engine(
        bool startThread = true,
        std::vector<SimulatedUsbDriver::DeviceDescription> devices = SimulatedUsbDriver::DefaultDevices(),
        unsigned usbTimeoutMs = 3) {
        auto port = std::make_unique<SimulatedParallelDriver>();
        auto usb = std::make_unique<SimulatedUsbDriver>(std::move(devices));
        Port = port.get();
        Usb = usb.get();
        Usb->SetSleep([this](unsigned ms) { UsbSleptMs.fetch_add(ms); });
        OutputThreadOptions options;
        options.Clock = &Clock;
        options.UsbTimeoutMs = usbTimeoutMs;
        options.StartThread = startThread;
        Thread =
            std::make_unique<ZOLToutputThread>(Notices, OutputTestData(), std::move(port), std::move(usb),
                                               SimulatedUsbDriver::SimulatedMakerName, options);
    }

    void Load(const std::string& file, int limit) {
        ASSERT_TRUE(Thread->LoadDriver(file).Ok()) << file;
        Thread->SetVoltageLimit(limit);
    }

    void Idle() {
        Thread->SetOutputMode(OutputMode::Idle);
        ASSERT_TRUE(WaitUntil([&] { return Thread->GetCurrentMode() == OutputMode::Idle; }));
    }

    RecordedNotices Notices;
    FakeClock Clock;
    SimulatedParallelDriver* Port = nullptr;
    SimulatedUsbDriver* Usb = nullptr;
    std::atomic<unsigned> UsbSleptMs{0};
    std::unique_ptr<ZOLToutputThread> Thread;
};

constexpr int MakerDevice = 1; // index of the mirror driver in SimulatedUsbDriver::DefaultDevices

// ---- Conversion ----

TEST(OutputConversion, ThirteenPointSixFiveCodesPerVoltAtA150VoltLimit) {
    Engine e(false);
    e.Load("AX_8ch.ini", 150);
    EXPECT_EQ(e.Thread->Driver().CodesPerVolt, 13.65f);
    EXPECT_LT(e.Thread->Driver().CodesPerVolt, 13.65);
    const int volts[8] = {200, 10, -5, 150, 0, 300, 1, INT_MIN};
    e.Thread->WriteVoltages(volts);
    const int expected[8] = {2047, 136, 0, 2047, 0, 2047, 13, 0};
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(e.Port->AXCode(ch), expected[ch]) << ch;
}

TEST(OutputConversion, LimitIsHeldToTheDriversMaxVoltage) {
    Engine e(false);
    e.Load("DI_8ch.ini", 5000);
    EXPECT_EQ(e.Thread->GetVoltageLimit(), 100);
    const int volts[8] = {100, 99, 1000, 50, -1, 0, 0, 0};
    e.Thread->WriteVoltages(volts);
    // 2.55 as a 32-bit float lies just below 2.55: full scale truncates to 254.
    EXPECT_EQ(e.Port->DICode(0), 254);
    EXPECT_EQ(e.Port->DICode(1), 252);
    EXPECT_EQ(e.Port->DICode(2), 254);
    EXPECT_EQ(e.Port->DICode(3), 127);
    EXPECT_EQ(e.Port->DICode(4), 0);
}

TEST(OutputConversion, NoLimitSetYetWritesZero) {
    Engine e(false);
    ASSERT_TRUE(e.Thread->LoadDriver("DI_8ch.ini").Ok());
    const int volts[8] = {100, 100, 100, 100, 100, 100, 100, 100};
    e.Thread->WriteVoltages(volts);
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(e.Port->DICode(ch), 0);
}

// A DI driver file that claims 12-bit codes is refused: held to 8 bits, every voltage above a
// sixteenth of its range would become full scale. The previous driver stays with its map and
// nothing reaches the port.
TEST(OutputConversion, ADriverClaimingWiderCodesThanItsInterfaceIsRefused) {
    Engine e(false);
    e.Load("DI_8ch.ini", 100);
    const int channels[] = {3, 1};
    e.Thread->SetChannelMap(2, channels);
    const std::uint64_t before = e.Port->RegisterWrites();
    e.Notices.Clear();
    EXPECT_TRUE(e.Thread->LoadDriver("DI_4ch_wide.ini").Ok());
    EXPECT_EQ(e.Notices.Texts(),
              (std::vector<std::string>{"\"DI_4ch_wide.ini\" gives MaxDigitalValue 4095, but "
                                        "a \"Parallel, DI\" driver carries codes up to 255"}));
    EXPECT_EQ(e.Port->RegisterWrites(), before);
    EXPECT_EQ(e.Thread->Driver().ChannelCount, 8);
    EXPECT_EQ(e.Thread->ChannelMapEntry(0), 2);
    EXPECT_EQ(e.Thread->ChannelMapEntry(1), 0);
    const int volts[2] = {30, 6};
    e.Thread->WriteVoltages(volts);
    EXPECT_EQ(e.Port->DICode(2), 76);
    EXPECT_EQ(e.Port->DICode(0), 15);
}

TEST(OutputConversion, PureLimitsAndWidths) {
    ZOLToutputThread::CodeLimits limits{2.55f, 100, 255};
    EXPECT_EQ(ZOLToutputThread::CodeForVolts(INT_MAX, limits), 254);
    EXPECT_EQ(ZOLToutputThread::CodeForVolts(-100, limits), 0);
    EXPECT_EQ(ZOLToutputThread::LimitCode(-7, limits), 0);
    EXPECT_EQ(ZOLToutputThread::LimitCode(9999, limits), 255);
    EXPECT_EQ(ZOLToutputThread::TransportMaxChannel(ParallelDI), 127);
    EXPECT_EQ(ZOLToutputThread::TransportMaxChannel(ParallelAX), 1023);
    EXPECT_EQ(ZOLToutputThread::TransportMaxChannel(UsbDI), 639);
    EXPECT_EQ(ZOLToutputThread::TransportMaxChannel(UsbAX), 639);
    EXPECT_EQ(ZOLToutputThread::TransportMaxCode(ParallelDI), 255);
    EXPECT_EQ(ZOLToutputThread::TransportMaxCode(UsbAX), 4095);
    EXPECT_EQ(ZOLToutputThread::TransportMaxCode(DriverNone), 0);
}

TEST(OutputConversion, ShortVoltageArrayWritesOnlyWhatItCovers) {
    Engine e(false);
    e.Load("DI_8ch.ini", 100);
    const std::uint64_t before = e.Port->RegisterWrites();
    const std::vector<int> volts = {10, 20, 30};
    e.Thread->WriteVoltages(volts);
    EXPECT_EQ(e.Port->RegisterWrites() - before, 3u * 12u);
    EXPECT_EQ(e.Port->DICode(2), 76);
    e.Thread->WriteVoltages({});
    EXPECT_EQ(e.Port->RegisterWrites() - before, 3u * 12u);
}

// ---- Channel map ----

TEST(OutputChannelMap, SetChannelMapEdgeCase) {
    Engine e(false);
    e.Load("DI_8ch.ini", 100);
    const int channels[] = {1, 0, 7};
    e.Thread->SetChannelMap(3, channels);
    const int expected[8] = {0, -1, 6, -1, -1, -1, -1, -1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e.Thread->ChannelMapEntry(i), expected[i]) << i;
}

TEST(OutputChannelMap, CountIsNeverTrustedBeyondTheArray) {
    Engine e(false);
    e.Load("DI_8ch.ini", 100);
    const int channels[] = {8, -4};
    e.Thread->SetChannelMap(1000, channels);
    EXPECT_EQ(e.Thread->ChannelMapEntry(0), 7);
    EXPECT_EQ(e.Thread->ChannelMapEntry(1), -1);
    EXPECT_EQ(e.Thread->ChannelMapEntry(2), -1);
    e.Thread->SetChannelMap(-3, channels);
    EXPECT_EQ(e.Thread->ChannelMapEntry(0), -1);
}

TEST(OutputChannelMap, LoadDriverResetsTheMapToIdentityAndZeroesEveryChannel) {
    Engine e(false);
    e.Load("DI_8ch.ini", 100);
    const int channels[] = {3, 3, 3};
    e.Thread->SetChannelMap(3, channels);
    e.Load("DI_32ch.ini", 100);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(e.Thread->ChannelMapEntry(i), i);
        EXPECT_EQ(e.Port->DICode(i), 0);
    }
    EXPECT_EQ(e.Thread->ChannelMapEntry(32), -1);
    EXPECT_EQ(e.Port->DILoads(31), 1u);
}

// ---- End to end ----

// Actuator 0 -> channel 3, 1 unconnected, 2 -> channel 8, 3 -> channel 1, 4 -> channel 5
// (1-based, as the map file gives them), the rest unconnected.
const int SampleMap[] = {3, 0, 8, 1, 5};
const int SampleVolts[8] = {10, 20, 30, 40, 50, 60, 70, 80};

struct EndToEndCase {
    const char* File;
    bool Usb;
    int Limit;
    float CodesPerVolt;
};

class OutputEndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(OutputEndToEnd, MappedVoltagesReachTheirChannels) {
    const EndToEndCase& c = GetParam();
    Engine e(false);
    e.Load(c.File, c.Limit);
    e.Thread->SetChannelMap(5, SampleMap);
    e.Thread->WriteVoltages(SampleVolts);
    auto code = [&](int channel) {
        if (c.Usb)
            return e.Usb->Code(MakerDevice, channel);
        return std::string(c.File).rfind("AX", 0) == 0 ? e.Port->AXCode(channel) : e.Port->DICode(channel);
    };
    auto expect = [&](int volts) { return static_cast<int>(static_cast<double>(volts) * c.CodesPerVolt); };
    EXPECT_EQ(code(2), expect(10));
    EXPECT_EQ(code(7), expect(30));
    EXPECT_EQ(code(0), expect(40));
    EXPECT_EQ(code(4), expect(50));
    for (int ch : {1, 3, 5, 6})
        EXPECT_EQ(code(ch), 0) << ch;
    if (c.Usb) {
        // A USB driver of either address mode is reached over USB, never over the parallel port.
        EXPECT_EQ(e.Port->RegisterWrites(), 0u);
        EXPECT_EQ(e.Usb->Rejected(MakerDevice), 0u);
        EXPECT_EQ(e.Usb->Accepted(MakerDevice), 8u + 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(AllTransports, OutputEndToEnd,
                         ::testing::Values(EndToEndCase{"DI_8ch.ini", false, 100, 2.55f},
                                           EndToEndCase{"AX_8ch.ini", false, 300, 13.65f},
                                           EndToEndCase{"USBDI_8ch.ini", true, 300, 13.65f},
                                           EndToEndCase{"USBAX_8ch.ini", true, 300, 13.65f}));

// A channel the transport cannot address is not written at all, rather than aliased.
TEST(OutputEndToEnd, UnaddressableChannelsAreSkipped) {
    {
        Engine e(false);
        e.Load("DI_200ch.ini", 100);
        const std::uint64_t zeroing = e.Port->RegisterWrites();
        EXPECT_EQ(zeroing, 128u * 12u); // channels 128..199 were never touched
        const int channels[] = {151, 11};
        e.Thread->SetChannelMap(2, channels);
        const std::vector<int> volts(200, 100);
        e.Thread->WriteVoltages(volts);
        EXPECT_EQ(e.Port->RegisterWrites() - zeroing, 12u);
        EXPECT_EQ(e.Port->DICode(10), 254);
        EXPECT_EQ(e.Port->DICode(150 & 0x7F), 0);
    }
    {
        Engine e(false);
        e.Load("USBDI_700ch.ini", 300);
        EXPECT_EQ(e.Usb->Accepted(MakerDevice), 640u);
        const int channels[] = {641, 1};
        e.Thread->SetChannelMap(2, channels);
        const std::vector<int> volts(700, 100);
        e.Thread->WriteVoltages(volts);
        EXPECT_EQ(e.Usb->Accepted(MakerDevice), 641u);
        EXPECT_EQ(e.Usb->Code(MakerDevice, 0), 1364);
    }
}

// ---- USB connection on driver load ----

// Answers the first question with Retry after plugging the driver in, as an operator would.
class PlugInOnRetry final : public Notices {
public:
    void Inform(const std::string&) override {}
    void ShowMessage(const std::string&, const std::string&) override {}
    NoticeAnswer AskRetryCancel(const std::string& caption, const std::string& text) override {
        Asked.push_back(caption + "|" + text);
        if (Asked.size() > 1)
            return NoticeAnswer::Cancel;
        Usb->Plug(MakerDevice);
        return NoticeAnswer::Retry;
    }
    SimulatedUsbDriver* Usb = nullptr;
    std::vector<std::string> Asked;
};

TEST(OutputUsbConnection, RetryAfterPluggingInConnects) {
    PlugInOnRetry notices;
    auto usb = std::make_unique<SimulatedUsbDriver>(SimulatedUsbDriver::DefaultDevices());
    SimulatedUsbDriver* sim = usb.get();
    notices.Usb = sim;
    sim->Unplug(MakerDevice);
    OutputThreadOptions options;
    options.StartThread = false;
    ZOLToutputThread thread(notices, OutputTestData(), nullptr, std::move(usb), "Quillvarek", options);
    ASSERT_TRUE(thread.LoadDriver("USBDI_8ch.ini").Ok());
    ASSERT_EQ(notices.Asked.size(), 1u);
    EXPECT_EQ(notices.Asked[0], "ZOLT -- No USB|Unable to Establish USB Communication.");
    EXPECT_TRUE(thread.UsbIsOpen());
    EXPECT_EQ(sim->OpenDevice(), MakerDevice);
    EXPECT_EQ(sim->Accepted(MakerDevice), 8u); // every channel zeroed
}

TEST(OutputUsbConnection, CancelLeavesTheDeviceClosedAndWritesSkipped) {
    Engine e(false, {{u"Somebody Else", true}});
    e.Notices.QueueAnswer(NoticeAnswer::Retry);
    e.Notices.QueueAnswer(NoticeAnswer::Cancel);
    ASSERT_TRUE(e.Thread->LoadDriver("USBDI_8ch.ini").Ok());
    EXPECT_EQ(e.Notices.Entries.size(), 2u);
    EXPECT_FALSE(e.Thread->UsbIsOpen());
    e.Thread->SetVoltageLimit(300);
    const int volts[8] = {100, 100, 100, 100, 100, 100, 100, 100};
    e.Thread->WriteVoltages(volts);
    EXPECT_EQ(e.Usb->Attempts(0), 0u);
}

TEST(OutputUsbConnection, FailingTransfersAreDroppedAfterTenAttempts) {
    Engine e(false);
    e.Load("USBDI_8ch.ini", 300);
    const std::uint64_t before = e.Usb->Attempts(MakerDevice);
    e.Usb->FailTransfers(MakerDevice, -1);
    const int volts[1] = {100};
    e.Thread->WriteVoltages(volts);
    EXPECT_EQ(e.Usb->Attempts(MakerDevice) - before, 10u);
    EXPECT_EQ(e.Usb->Code(MakerDevice, 0), 0);
    e.Usb->FailTransfers(MakerDevice, 4);
    e.Thread->WriteVoltages(volts);
    EXPECT_EQ(e.Usb->Code(MakerDevice, 0), 1364);
}

// A stalled endpoint stays halted until cleared: the write clears it and lands, and the
// driver's reload zeroes every channel.
TEST(OutputUsbConnection, AStalledEndpointIsClearedAndTheUpdateLands) {
    Engine e(false);
    e.Load("USBDI_8ch.ini", 300);
    e.Usb->StallTransfers(MakerDevice, 1);
    const int volts[8] = {10, 20, 0, 0, 0, 0, 0, 0};
    e.Thread->WriteVoltages(volts);
    EXPECT_EQ(e.Usb->Code(MakerDevice, 0), 136);
    EXPECT_EQ(e.Usb->Code(MakerDevice, 1), 272);
    EXPECT_EQ(e.Usb->HaltClears(MakerDevice), 1u);
    e.Usb->StallTransfers(MakerDevice, 1);
    e.Load("USBDI_8ch.ini", 300);
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(e.Usb->Code(MakerDevice, ch), 0) << ch;
    EXPECT_EQ(e.Usb->HaltClears(MakerDevice), 2u);
    EXPECT_FALSE(e.Usb->Halted(MakerDevice));
    EXPECT_TRUE(e.Notices.Entries.empty());
}

// ---- Failed USB writes ----

std::vector<int> Volts(int n, int volts) {
    return std::vector<int>(static_cast<std::size_t>(n), volts);
}

// A write that used all its attempts ends its update: the rest is reported, not tried. One burst
// of failures brings one message; the indicator shows it until a write succeeds again. The same
// on the GUI thread and handed to the running loop.
TEST(OutputUsbFailures, AFailedUpdateIsToldOncePerBurst) {
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "loop" : "inline");
        Engine e(thread);
        RecordingOutputView view;
        e.Thread->SetView(&view);
        e.Load("USBDI_8ch.ini", 300);
        const int channels[] = {3, 1, 0, 2};
        e.Thread->SetChannelMap(4, channels);

        e.Usb->FailTransfers(MakerDevice, -1);
        std::uint64_t before = e.Usb->Attempts(MakerDevice);
        e.Thread->WriteVoltages(Volts(4, 100));
        EXPECT_EQ(e.Usb->Attempts(MakerDevice) - before, 10u); // not 30
        ASSERT_EQ(e.Notices.Entries.size(), 1u);
        EXPECT_EQ(e.Notices.Entries[0].Caption, "ZOLT -- USB");
        EXPECT_EQ(
            e.Notices.Entries[0].Text,
            "The USB driver did not accept a write after 10 attempts. Driver channels not written: 1-3. The "
            "mirror may not have the voltages shown. Check the USB cable and the driver's power, then choose "
            "the driver again on the Driver Setup page.");
        EXPECT_EQ(view.Statuses, std::vector<std::string>{"USB write failed: 3 channels not written"});
        EXPECT_EQ(view.Failing, std::vector<bool>{true});

        // Still failing: a status line, no second message. The device was unplugged meanwhile.
        e.Usb->Unplug(MakerDevice);
        before = e.Usb->Attempts(MakerDevice);
        e.Thread->WriteVoltages(Volts(1, 50));
        EXPECT_EQ(e.Usb->Attempts(MakerDevice) - before, 10u);
        EXPECT_EQ(e.Notices.Entries.size(), 1u);
        EXPECT_EQ(view.Statuses.back(), "USB write failed: 1 channel not written");
        EXPECT_TRUE(e.Thread->OutputFailing());

        // Back, and chosen again: the zeroing succeeds and ends the burst; the next failure is a
        // new burst with its own message.
        e.Usb->Plug(MakerDevice);
        e.Usb->FailTransfers(MakerDevice, 0);
        e.Load("USBDI_8ch.ini", 300);
        EXPECT_EQ(view.Failing, (std::vector<bool>{true, false}));
        // Ten bus errors: channel 1's write fails, the other seven are not tried.
        e.Usb->FailTransfers(MakerDevice, 10);
        before = e.Usb->Attempts(MakerDevice);
        e.Thread->WriteVoltages(Volts(8, 10));
        EXPECT_EQ(e.Usb->Attempts(MakerDevice) - before, 10u);
        ASSERT_EQ(e.Notices.Entries.size(), 2u);
        EXPECT_EQ(
            e.Notices.Entries[1].Text,
            "The USB driver did not accept a write after 10 attempts. Driver channels not written: 1-8. The "
            "mirror may not have the voltages shown. Check the USB cable and the driver's power, then choose "
            "the driver again on the Driver Setup page.");
        EXPECT_EQ(view.Failing, (std::vector<bool>{true, false, true}));
        EXPECT_EQ(view.WaitsBegun, 0); // nothing here took long

        // A parallel driver chosen next ends the burst: its output is not failing.
        e.Load("DI_8ch.ini", 100);
        EXPECT_EQ(view.Failing, (std::vector<bool>{true, false, true, false}));
        EXPECT_FALSE(e.Thread->OutputFailing());
    }
}

// Every transfer times out (100 ms here, 10 s in the product): the GUI waits in the view's
// dialog, whose slices keep coming, and the update ends after one write's ten attempts, not
// after ten for each channel.
TEST(OutputUsbFailures, ASlowUpdateWaitsInTheDialogAndEndsAfterOneWrite) {
    Engine e(true, SimulatedUsbDriver::DefaultDevices(), 100);
    RecordingOutputView view;
    e.Thread->SetView(&view);
    e.Load("USBDI_8ch.ini", 300);
    // Each time-out notes how many slices the window has had by the time it starts.
    std::atomic<int> slices{0};
    std::vector<int> slicesAtTimeOut; // the loop's until the update has returned
    unsigned sleptMs = 0;
    e.Usb->SetSleep([&](unsigned ms) {
        sleptMs += ms;
        slicesAtTimeOut.push_back(slices.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    e.Usb->TimeOutTransfers(MakerDevice, -1);
    view.OnSlice = [&](int) { slices.fetch_add(1); };
    const std::uint64_t before = e.Usb->Attempts(MakerDevice);
    e.Thread->WriteVoltages(Volts(8, 100));
    EXPECT_EQ(e.Usb->Attempts(MakerDevice) - before, 10u); // eight channels would take 80
    EXPECT_EQ(sleptMs, 1000u);
    EXPECT_EQ(view.WaitsBegun, 1);
    EXPECT_EQ(view.WaitsEnded, 1);
    EXPECT_EQ(view.WaitText, "Waiting for the USB driver to take the voltages");
    // The window answered all along: from the dialog on (250 ms, in the third time-out), slices
    // came during every 100 ms time-out.
    ASSERT_GT(slices.load(), 10);
    ASSERT_EQ(slicesAtTimeOut.size(), 10u);
    for (std::size_t i = 4; i < slicesAtTimeOut.size(); ++i)
        EXPECT_GT(slicesAtTimeOut[i], slicesAtTimeOut[i - 1]) << i;
    ASSERT_EQ(e.Notices.Entries.size(), 1u);
    EXPECT_NE(e.Notices.Entries[0].Text.find("Driver channels not written: 1-8."), std::string::npos);
}

// Cancel ends the attempts: the transfer under way ends, no other one starts, and the channels
// of the update and of one queued behind it are told as not written.
TEST(OutputUsbFailures, CancelEndsTheAttempts) {
    Engine e(true, SimulatedUsbDriver::DefaultDevices(), 100);
    RecordingOutputView view;
    e.Thread->SetView(&view);
    e.Load("USBDI_8ch.ini", 300);
    const int channels[] = {1, 2, 0, 0, 0, 0, 0, 0};
    e.Thread->SetChannelMap(8, channels);
    unsigned sleptMs = 0; // the loop's until the update has returned
    e.Usb->SetSleep([&](unsigned ms) {
        sleptMs += ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    e.Usb->TimeOutTransfers(MakerDevice, -1);
    const std::uint64_t before = e.Usb->Attempts(MakerDevice);
    view.CancelAtSlice = 3;
    bool nestedReturnedInTheWait = false;
    view.OnSlice = [&](int slice) {
        if (slice != 1)
            return;
        // A timer's write during the wait is queued behind and returns at once: still in the
        // first slice of the one wait.
        e.Thread->WriteVoltages(Volts(8, 20));
        nestedReturnedInTheWait = view.WaitsBegun == 1 && view.WaitsEnded == 0 && view.Slices == 1;
    };
    e.Thread->WriteVoltages(Volts(8, 100));
    EXPECT_TRUE(nestedReturnedInTheWait);
    EXPECT_LT(sleptMs, 1000u); // fewer than one write's ten time-outs
    EXPECT_LT(e.Usb->Attempts(MakerDevice) - before, 10u);
    EXPECT_EQ(view.Statuses, std::vector<std::string>{"USB write cancelled: 2 channels not written"});
    ASSERT_EQ(e.Notices.Entries.size(), 1u);
    EXPECT_EQ(
        e.Notices.Entries[0].Text,
        "The USB write was cancelled. Driver channels not written: 1-2. The mirror may not have the voltages "
        "shown. Check the USB cable and the driver's power, then choose the driver again on the Driver Setup "
        "page.");
    EXPECT_EQ(e.Usb->Code(MakerDevice, 0), 0);
}

// A timer's write during a slow one is queued and written after it: the latest voltages win.
TEST(OutputUsbFailures, AWriteQueuedDuringTheWaitFollowsIt) {
    Engine e(true, SimulatedUsbDriver::DefaultDevices(), 150);
    RecordingOutputView view;
    e.Thread->SetView(&view);
    e.Load("USBDI_8ch.ini", 300);
    e.Usb->SetSleep([](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    e.Usb->TimeOutTransfers(MakerDevice, 2); // slow, not failing: two time-outs, then it answers
    view.OnSlice = [&](int slice) {
        if (slice == 1) {
            e.Thread->WriteVoltages(Volts(8, 30));
            e.Thread->WriteVoltages(Volts(8, 20));
        }
    };
    e.Thread->WriteVoltages(Volts(8, 100));
    EXPECT_EQ(view.WaitsBegun, 1);
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(e.Usb->Code(MakerDevice, ch), 272) << ch;
    EXPECT_EQ(e.Usb->Loads(MakerDevice, 7), 3u); // zeroing, 100 V, 20 V: the 30 V update was replaced
    EXPECT_TRUE(e.Notices.Entries.empty());
    EXPECT_TRUE(view.Failing.empty());
}

// The write-rate test stops at a write that used all its attempts and keeps the previous rate,
// rather than measuring how fast writes fail.
TEST(OutputUsbFailures, AFailingWriteStopsTheWriteRateTest) {
    Engine e;
    RecordingOutputView view;
    e.Thread->SetView(&view);
    e.Load("USBDI_8ch.ini", 300);
    e.Usb->Unplug(MakerDevice);
    const std::uint64_t before = e.Usb->Attempts(MakerDevice);
    e.Thread->StartSpeedTest();
    ASSERT_TRUE(WaitUntil([&] { return e.Thread->GetSpeedTestFailed(); }));
    EXPECT_EQ(e.Usb->Attempts(MakerDevice) - before, 10u);
    EXPECT_EQ(e.Thread->GetWriteRate(), 1.3e6f);
    EXPECT_LT(e.Thread->GetSpeedTestCount(), e.Thread->GetSpeedTestTarget());
    e.Thread->PollOutput();
    EXPECT_EQ(view.Statuses, std::vector<std::string>{"Write-rate test stopped: USB write failed"});
    ASSERT_EQ(e.Notices.Entries.size(), 1u);
    EXPECT_EQ(
        e.Notices.Entries[0].Text,
        "The USB driver did not accept a write of the write-rate test after 10 attempts, so the test was "
        "stopped. Driver channels not written: 1. Check the USB cable and the driver's power, then choose "
        "the "
        "driver again on the Driver Setup page.");
    e.Idle();
}

// A timer's write while the failure message is up is written once the message is closed.
TEST(OutputUsbFailures, AWriteAskedForDuringTheMessageFollowsIt) {
    class WriteOnMessage final : public Notices {
    public:
        void Inform(const std::string&) override {}
        void ShowMessage(const std::string&, const std::string&) override {
            ++Shown;
            if (Write)
                Write();
        }
        NoticeAnswer AskRetryCancel(const std::string&, const std::string&) override {
            return NoticeAnswer::Cancel;
        }
        std::function<void()> Write;
        int Shown = 0;
    } notices;
    auto usb = std::make_unique<SimulatedUsbDriver>(SimulatedUsbDriver::DefaultDevices());
    SimulatedUsbDriver* sim = usb.get();
    sim->SetSleep([](unsigned) {});
    OutputThreadOptions options;
    options.StartThread = false;
    options.UsbTimeoutMs = 3;
    ZOLToutputThread thread(notices, OutputTestData(), nullptr, std::move(usb), "Quillvarek", options);
    ASSERT_TRUE(thread.LoadDriver("USBDI_8ch.ini").Ok());
    thread.SetVoltageLimit(300);
    sim->FailTransfers(MakerDevice, 10);
    notices.Write = [&] { thread.WriteVoltages(Volts(2, 20)); };
    thread.WriteVoltages(Volts(2, 10));
    EXPECT_EQ(notices.Shown, 1);
    EXPECT_EQ(sim->Code(MakerDevice, 0), 272);
    EXPECT_EQ(sim->Code(MakerDevice, 1), 272);
    EXPECT_FALSE(thread.OutputFailing());
}

// A channel beyond the transport's 640 is never tried, so a failed update neither counts nor
// lists it: neither the driver's zeroing nor a mapped update.
TEST(OutputUsbFailures, OnlyChannelsThatWereTriedAreToldAsNotWritten) {
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "loop" : "inline");
        Engine e(thread);
        RecordingOutputView view;
        e.Thread->SetView(&view);
        e.Usb->FailTransfers(MakerDevice, -1);
        e.Load("USBDI_700ch.ini", 300);
        ASSERT_EQ(e.Notices.Entries.size(), 1u);
        EXPECT_NE(e.Notices.Entries[0].Text.find("Driver channels not written: 1-640."), std::string::npos)
            << e.Notices.Entries[0].Text;
        EXPECT_EQ(view.Statuses, std::vector<std::string>{"USB write failed: 640 channels not written"});

        const int channels[] = {641, 1, 691, 2};
        e.Thread->SetChannelMap(4, channels);
        e.Thread->WriteVoltages(Volts(4, 100));
        EXPECT_EQ(view.Statuses.back(), "USB write failed: 2 channels not written");
        e.Usb->FailTransfers(MakerDevice, 0);
        e.Thread->WriteVoltages(Volts(4, 100));
        e.Usb->FailTransfers(MakerDevice, -1);
        e.Thread->WriteVoltages(Volts(4, 50));
        ASSERT_EQ(e.Notices.Entries.size(), 2u);
        EXPECT_EQ(
            e.Notices.Entries[1].Text,
            "The USB driver did not accept a write after 10 attempts. Driver channels not written: 1-2. The "
            "mirror may not have the voltages shown. Check the USB cable and the driver's power, then choose "
            "the driver again on the Driver Setup page.");
    }
}

TEST(OutputUsbFailures, ChannelListsAreRuns) {
    EXPECT_EQ(UsbFailureReport::ChannelList({}), "");
    EXPECT_EQ(UsbFailureReport::ChannelList({0}), "1");
    EXPECT_EQ(UsbFailureReport::ChannelList({11, 2, 3, 4, 3, 7, 8, 639}), "3-5, 8-9, 12, 640");
}

// ---- Groups ----

using Membership = std::vector<std::vector<int>>;

// The driver-side groups take the group table's membership whole; group 0 ends with the driver
// channels no group holds.
TEST(OutputGroups, FollowTheMembershipHandedOver) {
    Engine e(false);
    EXPECT_FALSE(e.Thread->HasGroups());
    e.Load("DI_8ch.ini", 100);
    EXPECT_EQ(e.Thread->GroupMembers(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    e.Thread->FollowGroupMembership(Membership{{0, 1, 3, 4, 5, 6}, {}, {}, {7, 2}});
    EXPECT_EQ(e.Thread->GroupMembers(3), (std::vector<int>{7, 2}));
    EXPECT_EQ(e.Thread->GroupMembers(0), (std::vector<int>{0, 1, 3, 4, 5, 6}));
    e.Thread->FollowGroupMembership(Membership{{0, 1, 3, 4, 5, 6, 7}, {}, {}, {2}});
    EXPECT_EQ(e.Thread->GroupMembers(0), (std::vector<int>{0, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(e.Thread->GroupMembers(3), (std::vector<int>{2}));
    // Groups above ChannelCount, indices outside the map and a second listing are dropped.
    Membership wide(10);
    wide[3] = {2, 5000, -1};
    wide[4] = {2};
    wide[9] = {1};
    e.Thread->FollowGroupMembership(wide);
    EXPECT_EQ(e.Thread->GroupMembers(3), (std::vector<int>{2}));
    EXPECT_EQ(e.Thread->GroupMemberCount(4), 0);
    EXPECT_EQ(e.Thread->GroupMemberCount(0), 7);
    EXPECT_EQ(e.Thread->GroupMemberCount(9), 0);
    e.Thread->FollowGroupMembership(Membership{});
    EXPECT_EQ(e.Thread->GroupMembers(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int g = 1; g <= 8; ++g)
        EXPECT_EQ(e.Thread->GroupMemberCount(g), 0);
}

TEST(OutputGroups, AGroupHoldsAtMostChannelCountMembers) {
    Engine e(false);
    e.Load("DI_8ch.ini", 100);
    e.Thread->FollowGroupMembership(Membership{{}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}});
    EXPECT_EQ(e.Thread->GroupMemberCount(1), 8);
    EXPECT_EQ(e.Thread->GroupMemberCount(0), 0);
}

// The membership outlives a driver change: the next driver drives the same groups, cut to its
// channel count.
TEST(OutputGroups, ANewDriverKeepsTheMembership) {
    Engine e(false);
    e.Load("DI_32ch.ini", 100);
    e.Thread->FollowGroupMembership(Membership{{}, {20, 3}, {1}});
    e.Load("DI_8ch.ini", 100);
    EXPECT_EQ(e.Thread->GroupMembers(1), (std::vector<int>{20, 3}));
    EXPECT_EQ(e.Thread->GroupMembers(2), (std::vector<int>{1}));
    EXPECT_EQ(e.Thread->GroupMembers(0), (std::vector<int>{0, 2, 4, 5, 6, 7}));
}

// ---- Setters ----

TEST(OutputSetters, HoldTheirArgumentsAndAnnounceOnlyRealChanges) {
    Engine e(false);
    e.Load("DI_32ch.ini", 100);
    const std::uint32_t wave = e.Thread->GetWaveChanges();
    e.Thread->SetWaveTarget(1000);
    EXPECT_EQ(e.Thread->GetWaveTarget(), 31);
    e.Thread->SetWaveTarget(31);
    e.Thread->SetWaveType(static_cast<WaveShape>(4));
    EXPECT_EQ(e.Thread->GetWaveType(), WaveShape::Sine);
    e.Thread->SetWaveType(WaveShape::Square);
    e.Thread->SetWaveAmplitude(-5);
    EXPECT_EQ(e.Thread->GetWaveAmplitude(), 0);
    e.Thread->SetWaveAmplitude(5000);
    EXPECT_EQ(e.Thread->GetWaveAmplitude(), 100);
    e.Thread->SetWaveFrequency(100.0f); // the initial value
    e.Thread->SetWaveFrequency(std::nanf(""));
    e.Thread->SetWaveFrequency(12.5f);
    EXPECT_EQ(e.Thread->GetWaveFrequency(), 12.5f);
    // target, type, amplitude twice, frequency once
    EXPECT_EQ(e.Thread->GetWaveChanges() - wave, 5u);
}

TEST(OutputSetters, ModeRequestsNeedADriverAndAValidMode) {
    Engine e(false);
    e.Thread->SetOutputMode(OutputMode::Waveform);
    e.Thread->StartSpeedTest();
    EXPECT_EQ(e.Thread->GetRequestedMode(), OutputMode::Idle);
    EXPECT_EQ(e.Thread->GetModeChanges(), 0u);
    e.Load("DI_8ch.ini", 100);
    e.Thread->SetOutputMode(static_cast<OutputMode>(6));
    e.Thread->SetOutputMode(static_cast<OutputMode>(-1));
    EXPECT_EQ(e.Thread->GetModeChanges(), 0u);
    e.Thread->SetOutputMode(OutputMode::Idle); // already the current mode
    EXPECT_EQ(e.Thread->GetModeChanges(), 0u);
    e.Thread->SetOutputMode(static_cast<OutputMode>(0));
    EXPECT_EQ(e.Thread->GetRequestedMode(), static_cast<OutputMode>(0));
    EXPECT_EQ(e.Thread->GetModeChanges(), 1u);
}

// ---- Modes ----

TEST(OutputModes, SpeedTestCountsAndRate) {
    struct Case {
        const char* File;
        int Target;
        float Rate;
    };
    // The fake clock does not move during the test, so the 10 ms pause is the whole elapsed time.
    const Case cases[] = {{"DI_8ch.ini", 100000, static_cast<float>(100000 / (0.010 * 4.75))},
                          {"USBDI_8ch.ini", 10000, 1.0e6f},
                          {"No_Driver.ini", 100000, static_cast<float>(100000 / (0.010 * 4.75))}};
    for (const Case& c : cases) {
        Engine e;
        e.Load(c.File, 100);
        e.Thread->StartSpeedTest();
        ASSERT_TRUE(WaitUntil([&] {
            return e.Thread->GetRequestedMode() == OutputMode::SpeedTest &&
                   e.Thread->GetSpeedTestCount() == e.Thread->GetSpeedTestTarget();
        }));
        EXPECT_EQ(e.Thread->GetSpeedTestTarget(), c.Target) << c.File;
        EXPECT_FLOAT_EQ(e.Thread->GetWriteRate(), c.Rate) << c.File;
        EXPECT_EQ(e.Clock.Slept.load(), 10);
        EXPECT_EQ(e.Thread->GetCurrentMode(), OutputMode::SpeedTest);
        e.Idle();
    }
}

TEST(OutputModes, SpeedTestWritesCodeZeroToActuatorZero) {
    Engine e;
    e.Load("DI_8ch.ini", 100);
    const int channels[] = {6};
    e.Thread->SetChannelMap(1, channels);
    const std::uint64_t before = e.Port->DILoads(5);
    e.Thread->StartSpeedTest();
    ASSERT_TRUE(WaitUntil([&] { return e.Thread->GetSpeedTestCount() == 100000; }));
    EXPECT_EQ(e.Port->DILoads(5) - before, 100000u);
    EXPECT_EQ(e.Port->DICode(5), 0);
}

// Each StartSpeedTest measures afresh, even straight after a test with no idle between; a plain
// request for mode 4 while in mode 4 changes nothing.
TEST(OutputModes, EveryStartSpeedTestMeasures) {
    Engine e;
    e.Load("DI_8ch.ini", 100);
    const std::uint64_t beforeFirst = e.Port->RegisterWrites();
    e.Thread->StartSpeedTest();
    ASSERT_TRUE(WaitUntil([&] { return e.Thread->GetSpeedTestCount() == 100000; }));
    const std::uint64_t afterFirst = e.Port->RegisterWrites();
    EXPECT_EQ(afterFirst - beforeFirst, 100000u * 12u);
    e.Thread->SetOutputMode(OutputMode::SpeedTest);
    e.Thread->StartSpeedTest();
    ASSERT_TRUE(WaitUntil([&] {
        return e.Thread->GetSpeedTestCount() == 100000 && e.Port->RegisterWrites() == afterFirst + 1200000u;
    }));
    e.Idle();
    EXPECT_EQ(e.Port->RegisterWrites(), afterFirst + 1200000u);
}

// Two quick requests between two looks of the loop are both seen: the last one wins.
TEST(OutputModes, QuickSuccessiveRequestsAreNotLost) {
    Engine e;
    e.Load("DI_8ch.ini", 100);
    for (int round = 0; round < 20; ++round) {
        e.Thread->SetOutputMode(OutputMode::Waveform);
        e.Thread->SetOutputMode(OutputMode::SpeedTest);
        e.Thread->SetOutputMode(OutputMode::Waveform);
        ASSERT_TRUE(WaitUntil([&] { return e.Thread->GetCurrentMode() == OutputMode::Waveform; }));
        e.Thread->SetOutputMode(OutputMode::Idle);
        e.Thread->SetOutputMode(static_cast<OutputMode>(0));
        ASSERT_TRUE(WaitUntil([&] { return e.Thread->GetCurrentMode() == OutputMode::Idle; }));
    }
}

// ---- Waveform ----

TEST(OutputWaveform, CodesAtGivenPhases) {
    const WaveLevels levels = ZOLToutputThread::WaveLevelsFor(2.55f, 100);
    EXPECT_FLOAT_EQ(levels.Half, 127.5f);
    EXPECT_EQ(levels.High, 255);
    struct Case {
        WaveShape Type;
        float Phase;
        int Code;
    };
    const Case cases[] = {
        {WaveShape::Sine, 0.0f, 127},         {WaveShape::Triangle, 0.0f, 0},
        {WaveShape::Square, 0.0f, 255},       {WaveShape::Sine, 1.0f, 234},
        {WaveShape::Sine, 3 * Pi / 2, 0},     {WaveShape::Triangle, 1.0f, 81},
        {WaveShape::Triangle, 5.0f, 104},     {WaveShape::Square, Pi, 0},
        {WaveShape::Square, 4.0f, 0},         {WaveShape::Square, 3.14f, 255},
        {static_cast<WaveShape>(4), 1.0f, 0}, {WaveShape::Sine, std::nanf(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZOLToutputThread::WaveCode(c.Type, c.Phase, levels), c.Code)
            << static_cast<int>(c.Type) << " at " << c.Phase;
}

// The phase is 2*pi*f*t on the clock, and runs on without a jump when the frequency changes.
TEST(OutputWaveform, PhaseFollowsTheClock) {
    WavePhase phase;
    phase.Start(2.0f, 1'000'000);
    EXPECT_DOUBLE_EQ(phase.PhaseAt(1'000'000), 0.0);
    EXPECT_NEAR(phase.PhaseAt(1'125'000), M_PI / 2, 1e-9);
    EXPECT_NEAR(phase.PhaseAt(1'750'000), M_PI, 1e-9);
    EXPECT_EQ(phase.PeriodsAt(1'499'999), 0);
    EXPECT_EQ(phase.PeriodsAt(1'500'000), 1);
    EXPECT_EQ(phase.PeriodsAt(3'000'000), 4);
    phase.Retune(0.5f, 1'125'000);
    EXPECT_NEAR(phase.PhaseAt(1'125'000), M_PI / 2, 1e-9);
    EXPECT_NEAR(phase.PhaseAt(1'625'000), M_PI, 1e-9);
    phase.Retune(0.0f, 1'625'000); // held
    EXPECT_NEAR(phase.PhaseAt(9'000'000), M_PI, 1e-9);
    phase.Retune(-3.0f, 1'625'000);
    EXPECT_NEAR(phase.PhaseAt(9'000'000), M_PI, 1e-9);
}

struct WaveformEngine : Engine {
    WaveformEngine() {
        Load("DI_8ch.ini", 100);
        Thread->FollowGroupMembership(Membership{{}, {2, 5}});
        Thread->SetWaveTarget(1);
        Thread->SetWaveType(WaveShape::Square);
        Thread->SetWaveAmplitude(100);
    }
};

TEST(OutputWaveform, SquareOnAGroupStartsHighAndReportsPeriods) {
    WaveformEngine e;
    e.Thread->SetOutputMode(OutputMode::Waveform);
    ASSERT_TRUE(WaitUntil([&] { return e.Port->DICode(2) == 255 && e.Port->DICode(5) == 255; }));
    e.Clock.Advance(35); // three and a half periods of 100 Hz
    ASSERT_TRUE(WaitUntil([&] { return e.Thread->GetPeriodCount() >= 3; }));
    e.Idle();
    double period = -1.0;
    EXPECT_TRUE(e.Thread->TakeMeasuredPeriod(period));
    EXPECT_GE(period, 0.0);
    EXPECT_FALSE(e.Thread->TakeMeasuredPeriod(period));
    // The members of group 1 only.
    for (int ch : {0, 1, 3, 4, 6, 7})
        EXPECT_EQ(e.Port->DILoads(ch), 1u) << ch;
}

// The voltage limit holds for waveforms too: the single place every code passes.
TEST(OutputWaveform, VoltageLimitCapsTheWave) {
    WaveformEngine e;
    e.Thread->SetVoltageLimit(50);
    e.Thread->SetOutputMode(OutputMode::Waveform);
    ASSERT_TRUE(WaitUntil([&] { return e.Port->DICode(2) == 127; }));
    // A parameter change reaches the running loop (the phase runs on): the high half of the
    // square then drives 40 V, code 102, which no code before the change had.
    e.Thread->SetWaveAmplitude(40);
    ASSERT_TRUE(WaitUntil([&] { return e.Port->DICode(2) == 102; }));
    e.Idle();
}

TEST(OutputWaveform, TargetAboveTheAssignedCountIsAnActuatorNumber) {
    Engine e;
    e.Load("DI_8ch.ini", 100);
    e.Thread->SetWaveTarget(5);
    e.Thread->SetWaveType(WaveShape::Square);
    e.Thread->SetWaveAmplitude(80);
    e.Thread->SetOutputMode(OutputMode::Waveform);
    ASSERT_TRUE(WaitUntil([&] { return e.Port->DICode(4) == 204; }));
    e.Idle();
}

// A waveform on a device that stops taking writes would "run" on, delivering nothing: the write
// that used all its attempts stops it and says so. Neither a time-out nor an unplug crashes or
// hangs the loop, and the next driver load connects again and ends the failing state.
TEST(OutputWaveform, AFailingUsbDriverStopsTheWaveformAndSaysSo) {
    enum class Fault { TimeOut, Unplug };
    for (Fault fault : {Fault::TimeOut, Fault::Unplug}) {
        SCOPED_TRACE(fault == Fault::TimeOut ? "time-out" : "unplug");
        Engine e;
        RecordingOutputView view;
        e.Thread->SetView(&view);
        e.Load("USBDI_8ch.ini", 300);
        e.Thread->FollowGroupMembership(Membership{{}, {0, 3}});
        e.Thread->SetWaveTarget(1);
        e.Thread->SetOutputMode(OutputMode::Waveform);
        ASSERT_TRUE(WaitUntil([&] { return e.Usb->Accepted(MakerDevice) > 100; }));
        if (fault == Fault::TimeOut)
            e.Usb->TimeOutTransfers(MakerDevice, -1);
        else
            e.Usb->Unplug(MakerDevice);
        // The loop idles by itself: nobody asked it to.
        ASSERT_TRUE(WaitUntil([&] { return e.Thread->GetCurrentMode() == OutputMode::Idle; }));
        EXPECT_EQ(e.Thread->GetRequestedMode(), OutputMode::Idle);
        if (fault == Fault::TimeOut) {
            EXPECT_EQ(e.UsbSleptMs.load(), 30u); // one write: ten time-outs of 3 ms
        }
        // Idle, the loop writes only what it is handed: an empty update it serves tries nothing.
        const std::uint64_t attempts = e.Usb->Attempts(MakerDevice);
        e.Thread->WriteVoltages({});
        EXPECT_EQ(e.Usb->Attempts(MakerDevice), attempts);

        e.Thread->PollOutput();
        ASSERT_EQ(e.Notices.Entries.size(), 1u);
        EXPECT_EQ(e.Notices.Entries[0].Caption, "ZOLT -- USB");
        const std::string& text = e.Notices.Entries[0].Text;
        // The tick stopped at channel 1 or at channel 4, its two members.
        EXPECT_TRUE(text == UsbFailureReport::MessageText(WriteFailure::Waveform, {0, 3}) ||
                    text == UsbFailureReport::MessageText(WriteFailure::Waveform, {3}))
            << text;
        EXPECT_EQ(text.rfind(
                      "The USB driver did not accept a waveform write after 10 attempts, so the waveform was "
                      "stopped. Driver channels not written: ",
                      0),
                  0u);
        EXPECT_EQ(view.Statuses, std::vector<std::string>{"Waveform stopped: USB write failed"});
        EXPECT_EQ(view.Stops, 1);
        EXPECT_EQ(view.Failing, std::vector<bool>{true});
        EXPECT_TRUE(e.Thread->OutputFailing());
        e.Thread->PollOutput(); // told once
        EXPECT_EQ(e.Notices.Entries.size(), 1u);

        // Plugged in again, the next driver load connects again; its writes end the failing state.
        e.Usb->Plug(MakerDevice);
        e.Usb->TimeOutTransfers(MakerDevice, 0);
        e.Load("USBDI_8ch.ini", 300);
        const int volts[1] = {300};
        e.Thread->WriteVoltages(volts);
        EXPECT_EQ(e.Usb->Code(MakerDevice, 0), 4094);
        EXPECT_EQ(view.Failing, (std::vector<bool>{true, false}));
        EXPECT_FALSE(e.Thread->OutputFailing());
        EXPECT_EQ(e.Notices.Entries.size(), 1u);
    }
}

} // namespace
