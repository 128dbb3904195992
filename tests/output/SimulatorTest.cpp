// Tests of the simulated drivers and the backend factory.
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "OutputTestSupport.h"
#include "RecordedNotices.h"
#include "output/ParallelTransport.h"
#include "output/UsbTransport.h"
#include "platform/HardwareSettings.h"
#include "platform/Notices.h"
#include "platform/factory/BackendFactory.h"

namespace {

// Channel 5 is written twice, first and last, so the test covers overwriting as well as address
// decoding. The other targets include both ends of the range, 0 and 127.
TEST(SimulatedParallelDriver, DecodesDIWritesOntoTheirChannelsOnly) {
    SimulatedParallelDriver sim;
    ParallelTransport transport(&sim);
    const int writes[][2] = {{200, 5}, {17, 0}, {255, 127}, {3, 64}, {99, 5}};
    for (const auto& w : writes)
        ASSERT_TRUE(transport.WriteChannelDI(w[0], w[1]));
    // The later write wins: 99 has replaced 200, and both loads are counted.
    EXPECT_EQ(sim.DICode(5), 99);
    EXPECT_EQ(sim.DICode(0), 17);
    EXPECT_EQ(sim.DICode(127), 255);
    EXPECT_EQ(sim.DICode(64), 3);
    EXPECT_EQ(sim.DILoads(5), 2u);
    std::uint64_t total = 0;
    for (int ch = 0; ch < SimulatedParallelDriver::DIChannels; ++ch)
        total += sim.DILoads(ch);
    // The sum over all channels equals the five writes made, so no load strayed to a neighbour.
    // Checking only the four written channels would not show that.
    EXPECT_EQ(total, 5u);
    // 60 register writes for 5 channel writes is an average of 12 each. Changing the sequence the
    // transport sends for a DI write changes this number.
    EXPECT_EQ(sim.RegisterWrites(), 60u);
}

// Without the re-latch of the previous address with bit 7 set, the previously enabled channel
// would follow the new code: the simulator keeps that latch behaviour.
TEST(SimulatedParallelDriver, EnabledDIChannelFollowsTheCodeLatch) {
    SimulatedParallelDriver sim;
    ParallelTransport transport(&sim);
    ASSERT_TRUE(transport.WriteChannelDI(40, 9));
    // Pulses control bit 0 by hand around a data write and sends no new address. Channel 9 is
    // still enabled from the write before, so its code moves from 40 to 77.
    transport.ControlWriteRaw(0x01);
    transport.DataWrite(77);
    transport.ControlWriteRaw(0x00);
    EXPECT_EQ(sim.DICode(9), 77);
}

TEST(SimulatedParallelDriver, DecodesAXWritesOverTheWholeRange) {
    SimulatedParallelDriver sim;
    ParallelTransport transport(&sim);
    for (int channel : {0, 1, 7, 8, 31, 32, 100, 511, 512, 1023}) {
        // Gives each channel its own 12-bit code, so a write that lands on the wrong channel is
        // noticed. Channel 1 gets 42; channel 1023 gives 37856, which the mask cuts to 992.
        const int code = (channel * 37 + 5) & 0xFFF;
        ASSERT_TRUE(transport.WriteChannelAX(code, channel));
        EXPECT_EQ(sim.AXCode(channel), code) << channel;
        // The simulator is shared by all passes of the loop, so a count of 1 also shows that no
        // earlier write touched this channel.
        EXPECT_EQ(sim.AXLoads(channel), 1u) << channel;
    }
}

// The reason for the ppdev warning: the 0x0C a ppdev claim writes strobes all three AX lines,
// and the next write that drops them latches a code built from whatever the data lines hold.
TEST(SimulatedParallelDriver, ClaimValue0x0CLatchesASpuriousAXCode) {
    SimulatedParallelDriver sim;
    ParallelTransport transport(&sim);
    ASSERT_TRUE(transport.WriteChannelAX(0x123, 4));
    // Puts a known pattern on the data lines so that the spurious latch is predictable. It lands
    // on channel 693 with code 0x555, although the test only ever addressed channels 4 and 9.
    transport.DataWrite(0x55);
    transport.ControlWriteRaw(0x0C);
    ASSERT_TRUE(transport.WriteChannelAX(0x456, 9));
    EXPECT_EQ(sim.AXCode(693), 0x555);
    EXPECT_EQ(sim.AXLoads(693), 1u);
}

// A DI driver at rest (control 0x00) sees no clock edge in it.
TEST(SimulatedParallelDriver, ClaimValue0x0CLeavesADIDriverAlone) {
    SimulatedParallelDriver sim;
    ParallelTransport transport(&sim);
    ASSERT_TRUE(transport.WriteChannelDI(10, 4));
    transport.DataWrite(0x55);
    transport.ControlWriteRaw(0x0C);
    ASSERT_TRUE(transport.WriteChannelDI(20, 9));
    // Exactly one load on each of the two written channels and none elsewhere: a clock edge caused
    // by 0x0C would appear here as an extra load.
    for (int ch = 0; ch < SimulatedParallelDriver::DIChannels; ++ch)
        ASSERT_EQ(sim.DILoads(ch), (ch == 4 || ch == 9) ? 1u : 0u) << ch;
    EXPECT_EQ(sim.DICode(4), 10);
    EXPECT_EQ(sim.DICode(9), 20);
}

// 128 and 1024 are the first values past the DI and AX ranges. The result -1 cannot be confused
// with a real code, since codes are not negative.
TEST(SimulatedParallelDriver, UnknownChannelsReadAsMinusOne) {
    SimulatedParallelDriver sim;
    EXPECT_EQ(sim.DICode(128), -1);
    EXPECT_EQ(sim.AXCode(1024), -1);
    EXPECT_EQ(sim.DICode(-1), -1);
}

// ---- USB ----

std::array<std::uint8_t, 256> Packet(int code, int channel) {
    // The array starts zeroed and only the header is copied in. The zeros matter, because the
    // decoder refuses a packet with a non-zero byte in its tail.
    std::array<std::uint8_t, 256> packet{};
    const auto header = UsbTransport::PacketHeader(code, channel);
    std::copy(header.begin(), header.end(), packet.begin());
    return packet;
}

TEST(SimulatedUsbDriver, DecodesEveryChannelBlockAndHalf) {
    // A block holds 80 channels in two halves of 40, so the list sits on the edges of both.
    // Channel 93 is block 1, first half, position 13; channel 639 is block 7, second half,
    // position 39.
    for (int channel : {0, 39, 40, 79, 80, 93, 400, 639}) {
        const auto packet = Packet(0xABC, channel);
        // Starting from -1 makes a decoder that returns true without filling in its outputs fail
        // the comparisons, even for channel 0.
        int decodedChannel = -1;
        int code = -1;
        ASSERT_TRUE(SimulatedUsbDriver::DecodePacket(packet.data(), packet.size(), decodedChannel, code));
        EXPECT_EQ(decodedChannel, channel);
        EXPECT_EQ(code, 0xABC);
    }
}

// Each case overwrites one byte of an otherwise valid packet, so a rejection can be blamed on that
// byte alone.
TEST(SimulatedUsbDriver, RejectsMalformedPackets) {
    struct Case {
        const char* Name;
        std::size_t Index;
        std::uint8_t Value;
    };
    const Case cases[] = {
        {"byte 1 without marker", 1, 0x05},   {"byte 1 with bits 4..6", 1, 0x95},
        {"byte 2 with both halves", 2, 0xC5}, {"byte 2 with no half", 2, 0x05},
        {"position 40", 2, 0x40 | 40},        {"byte 3 without marker", 3, 0x01},
        {"block bits above 7", 3, 0x88},      {"non-zero tail", 200, 0x01},
    };
    SimulatedUsbDriver usb({{u"Quillvarek", true}});
    ASSERT_TRUE(usb.Open(0));
    for (const Case& c : cases) {
        auto packet = Packet(0x123, 5);
        packet[c.Index] = c.Value;
        int channel = 0;
        int code = 0;
        EXPECT_FALSE(SimulatedUsbDriver::DecodePacket(packet.data(), packet.size(), channel, code)) << c.Name;
        // The transfer itself succeeds even when the content is refused. A rejected packet is
        // visible only in the device's counters, not in the return value.
        EXPECT_TRUE(usb.BulkOut(packet.data(), packet.size(), 10)) << c.Name;
    }
    const auto good = Packet(0x123, 5);
    // The content is valid here but the length is one byte short of 256, which adds one more
    // rejection: 8 cases plus this one make 9.
    EXPECT_TRUE(usb.BulkOut(good.data(), 255, 10));
    EXPECT_EQ(usb.Rejected(0), std::size(cases) + 1);
    EXPECT_EQ(usb.Accepted(0), 0u);
    // None of the refused packets may reach the outputs, so channel 5 still holds 0 and not 0x123.
    EXPECT_EQ(usb.Code(0, 5), 0);
}

TEST(SimulatedUsbDriver, EnumerationFollowsUnplugAndPlug) {
    SimulatedUsbDriver usb(SimulatedUsbDriver::DefaultDevices());
    EXPECT_EQ(usb.DeviceCount(), 2);
    usb.Unplug(0);
    EXPECT_EQ(usb.DeviceCount(), 1);
    ASSERT_TRUE(usb.Open(0)); // index among the present devices
    // OpenDevice reports the position in the full device list, while Open takes an index among
    // those present. With device 0 unplugged, Open(0) therefore gives device 1.
    EXPECT_EQ(usb.OpenDevice(), 1);
    EXPECT_EQ(usb.ManufacturerString().substr(0, 10), u"Quillvarek");
    // Only index 0 is left, so this fails. The failed call also drops the device opened before,
    // which the next check relies on.
    EXPECT_FALSE(usb.Open(1));
    EXPECT_FALSE(usb.IsOpen());
}

TEST(SimulatedUsbDriver, FaultScheduleReadsPeriodAndSeed) {
    struct Case {
        const char* Text;
        bool Valid;
        unsigned Period, Seed;
    };
    const Case cases[] = {
        {"3000", true, 3000, 0},
        {"250,7", true, 250, 7},
        {"0", true, 0, 0},
        {"", false, 0, 0},
        {"x", false, 0, 0},
        {"10,", false, 0, 0},
        {"10,3x", false, 0, 0},
        {"3600001", false, 0, 0},
        {"5;1", false, 0, 0},
        {",4", false, 0, 0},
        {"1,4294967295", true, 1, 4294967295u},
    };
    for (const Case& c : cases) {
        unsigned period = 99, seed = 99;
        EXPECT_EQ(SimulatedUsbDriver::ParseFaultSchedule(c.Text, period, seed), c.Valid) << c.Text;
        if (c.Valid) {
            EXPECT_EQ(period, c.Period) << c.Text;
            EXPECT_EQ(seed, c.Seed) << c.Text;
        }
    }
    unsigned period = 0, seed = 0;
    EXPECT_FALSE(SimulatedUsbDriver::ParseFaultSchedule(nullptr, period, seed));
}

// Scheduled faults are the injected ones: failures, stalls, time-outs, and an unplug whose device
// comes back, the old handle staying dead until it is opened again.
TEST(SimulatedUsbDriver, ScheduledFaultsMeetTheOpenDeviceOfEveryKind) {
    SimulatedUsbDriver usb({{u"Quillvarek", true}});
    int timeOuts = 0;
    usb.SetSleep([&](unsigned) { ++timeOuts; });
    usb.ScheduleFaults(20, 12345);
    ASSERT_TRUE(usb.Open(0));
    const auto packet = Packet(0x123, 5);
    int failed = 0, stalled = 0, unplugs = 0;
    for (int i = 0; i < 4000 && (failed == 0 || stalled == 0 || timeOuts == 0 || unplugs < 2); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        switch (usb.SendBulkOut(packet.data(), packet.size(), 10)) {
        case UsbBackend::Transfer::Done:
            break;
        case UsbBackend::Transfer::Stalled:
            ++stalled;
            EXPECT_TRUE(usb.ClearHalt());
            break;
        case UsbBackend::Transfer::Failed:
            ++failed;
            if (usb.DeviceCount() == 0) {
                ++unplugs;
                for (int wait = 0; wait < 1000 && usb.DeviceCount() == 0; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_EQ(usb.DeviceCount(), 1);
                ASSERT_TRUE(usb.Open(0));
            }
            break;
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(stalled, 0);
    EXPECT_GT(timeOuts, 0);
    EXPECT_GE(unplugs, 2);
    EXPECT_GT(usb.Accepted(0), 0u);
    // Ended, the schedule gives back a device it unplugged; faults it already set run out.
    usb.ScheduleFaults(0, 0);
    ASSERT_TRUE(usb.Open(0));
    for (int i = 0; i < 10; ++i)
        if (usb.SendBulkOut(packet.data(), packet.size(), 10) == UsbBackend::Transfer::Stalled)
            usb.ClearHalt();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(usb.SendBulkOut(packet.data(), packet.size(), 10), UsbBackend::Transfer::Done);
}

// ---- Factory ----

TEST(BackendFactory, SimulatedBackendsExposeTheirSimulators) {
    HardwareSettings s;
    s.PortBackend = HardwareSettings::PortKind::Simulated;
    s.UsbBackend = HardwareSettings::UsbKind::Simulated;
    s.SimulatedWriteDelayNs = 250;
    PortBackendResult port = OpenPortBackend(s);
    ASSERT_TRUE(port.Backend);
    // Simulator points at the same object that Backend holds, so it is usable only as long as
    // Backend keeps that object.
    ASSERT_EQ(port.Simulator, port.Backend.get());
    EXPECT_EQ(port.Simulator->WriteDelayNs(), 250);
    UsbBackendResult usb = OpenUsbBackend(s);
    ASSERT_TRUE(usb.Backend);
    ASSERT_EQ(usb.Simulator, usb.Backend.get());
    EXPECT_EQ(usb.Simulator->DeviceCount(), 2);
}

TEST(BackendFactory, MissingPpdevDeviceIsNotInstalledAfterEveryAttempt) {
    HardwareSettings s;
    // PortBackend keeps its default, which the expected text below shows to be ppdev.
    s.PortDevice = (OutputTestData() / "no-such-parport").string();
    PortBackendResult port = OpenPortBackend(s, 3);
    EXPECT_FALSE(port.Backend);
    EXPECT_EQ(port.Attempts, 3);
    EXPECT_FALSE(port.Error.empty());
    // The cause once, the advice once, one full stop after each sentence.
    EXPECT_EQ(
        ParallelUnavailableText(s, port.Error),
        "Parallel output is unavailable: the ppdev backend could not open the parallel port " + s.PortDevice +
            ". Cannot open the parallel port device " + s.PortDevice +
            ": No such file or directory. If this PC has a parallel port, load its device driver "
            "(\"modprobe ppdev\"). Drivers on USB work as usual; a driver on the parallel port cannot be "
            "chosen. To use one, change Backend (ppdev, direct or simulated) or Device in the [Parallel "
            "Port] section of ZOLT.ini.");
    // The status form is a single line without cause, advice or closing full stop, unlike the full
    // text above.
    EXPECT_EQ(ParallelUnavailableStatus(s),
              "Parallel output unavailable: the ppdev backend could not open the parallel port " +
                  s.PortDevice);
}

TEST(BackendFactory, PpdevWithAnAXDriverWarns) {
    RecordedNotices notices;
    HardwareSettings s;
    // The warning needs both conditions. First ppdev without an AX driver, then an AX driver on
    // the direct backend: each stays silent and returns false.
    EXPECT_FALSE(WarnIfPpdevWithAx(s, false, notices));
    s.PortBackend = HardwareSettings::PortKind::Direct;
    EXPECT_FALSE(WarnIfPpdevWithAx(s, true, notices));
    EXPECT_TRUE(notices.Entries.empty());
    s.PortBackend = HardwareSettings::PortKind::Ppdev;
    EXPECT_TRUE(WarnIfPpdevWithAx(s, true, notices));
    ASSERT_EQ(notices.Entries.size(), 1u);
    EXPECT_EQ(notices.Entries[0].Caption, "ZOLT -- Parallel Port");
    // The notice has to name the setting that avoids the problem, so the test looks for that
    // phrase and leaves the rest of the wording free.
    EXPECT_NE(notices.Entries[0].Text.find("Backend=direct"), std::string::npos);
}

} // namespace
