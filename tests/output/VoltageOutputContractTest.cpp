// What every VoltageOutput must do alike: the running engine on each transport, and the engine
// without a thread that the group and panel tests build.
#include "output/VoltageOutput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "RecordedNotices.h"
#include "output/ZOLToutputThread.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"

namespace {

using Membership = std::vector<std::vector<int>>;

constexpr int MakerDevice = 1; // the mirror driver in SimulatedUsbDriver::DefaultDevices

// ---- The implementations ----

// An engine on the simulated port and USB devices. Each implementation names its driver file,
// the voltage limit it runs at, and how a channel's code is read off the wire.
class EngineOutput {
public:
    EngineOutput(const char* driverFile, int limit, bool startThread) {
        auto port = std::make_unique<SimulatedParallelDriver>();
        auto usb = std::make_unique<SimulatedUsbDriver>(SimulatedUsbDriver::DefaultDevices());
        Port = port.get();
        Usb = usb.get();
        Usb->SetSleep([](unsigned) {});
        OutputThreadOptions options;
        options.Clock = &Clock;
        options.UsbTimeoutMs = 3;
        options.StartThread = startThread;
        Engine = std::make_unique<ZOLToutputThread>(Notice, OutputTestData(), std::move(port), std::move(usb),
                                                    SimulatedUsbDriver::SimulatedMakerName, options);
        Loaded = Engine->LoadDriver(driverFile).Ok();
        Engine->SetVoltageLimit(limit);
    }

    VoltageOutput& Output() { return *Engine; }
    int Channels() const { return Engine->Driver().ChannelCount; }
    int CodeFor(int volts) const {
        return ZOLToutputThread::CodeForVolts(
            volts,
            {Engine->Driver().CodesPerVolt, Engine->GetVoltageLimit(), Engine->Driver().MaxDigitalValue});
    }
    std::vector<int> Members(int g) const { return Engine->GroupMembers(g); }
    void MapChannels(std::span<const int> channels) {
        Engine->SetChannelMap(static_cast<int>(channels.size()), channels);
    }

    bool Loaded = false;
    RecordedNotices Notice;
    FakeClock Clock;
    SimulatedParallelDriver* Port = nullptr;
    SimulatedUsbDriver* Usb = nullptr;
    std::unique_ptr<ZOLToutputThread> Engine;
};

class ParallelDIEngine : public EngineOutput {
public:
    ParallelDIEngine() : EngineOutput("DI_8ch.ini", 100, true) {}
    int Code(int channel) const { return Port->DICode(channel); }
};

class UsbEngine : public EngineOutput {
public:
    UsbEngine() : EngineOutput("USBDI_8ch.ini", 300, true) {}
    int Code(int channel) const { return Usb->Code(MakerDevice, channel); }
};

// As ControlGroupsTest and the panel fixture build it: no thread, writes on the caller's thread.
class UnthreadedAXEngine : public EngineOutput {
public:
    UnthreadedAXEngine() : EngineOutput("AX_8ch.ini", 300, false) {}
    int Code(int channel) const { return Port->AXCode(channel); }
};

template <typename T> class VoltageOutputContract : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Impl.Loaded); }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (int ch = 0; ch < Impl.Channels(); ++ch)
            codes.push_back(Impl.Code(ch));
        return codes;
    }
    T Impl;
};

using Implementations = ::testing::Types<ParallelDIEngine, UsbEngine, UnthreadedAXEngine>;
TYPED_TEST_SUITE(VoltageOutputContract, Implementations);

// ---- WriteVoltages ----

// Each index's volts reach its mapped channel as the code of the volts within the limit; an
// unconnected index writes nothing, and indices beyond the array are left as they were.
TYPED_TEST(VoltageOutputContract, VoltagesReachTheirMappedChannelsWithinTheLimit) {
    auto& impl = this->Impl;
    const int map[] = {3, 0, 8, 1, 5, 2, 4, 6};
    impl.MapChannels(map);
    const std::vector<int> volts = {10, 99, 5000, -20, 40, 0, 7, 33};
    impl.Output().WriteVoltages(volts);
    std::vector<int> expected(8, 0);
    expected[2] = impl.CodeFor(10);
    expected[7] = impl.CodeFor(5000);
    expected[0] = 0; // negative volts
    expected[4] = impl.CodeFor(40);
    expected[1] = 0;
    expected[3] = impl.CodeFor(7);
    expected[5] = impl.CodeFor(33);
    EXPECT_EQ(this->Codes(), expected);
    EXPECT_GT(impl.CodeFor(5000), impl.CodeFor(40));

    const std::vector<int> shorter = {20};
    impl.Output().WriteVoltages(shorter);
    expected[2] = impl.CodeFor(20);
    EXPECT_EQ(this->Codes(), expected);
    impl.Output().WriteVoltages({});
    EXPECT_EQ(this->Codes(), expected);
}

// ---- FollowGroupMembership ----

// The membership handed over is the membership held: each group's members in their order, and
// a second handover replaces the first rather than adding to it.
TYPED_TEST(VoltageOutputContract, TheHandedMembershipIsTheOneHeld) {
    auto& impl = this->Impl;
    impl.Output().FollowGroupMembership(Membership{{0, 1, 4}, {6, 2}, {}, {3, 7, 5}});
    EXPECT_EQ(impl.Members(0), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(impl.Members(1), (std::vector<int>{6, 2}));
    EXPECT_EQ(impl.Members(2), std::vector<int>{});
    EXPECT_EQ(impl.Members(3), (std::vector<int>{3, 7, 5}));

    impl.Output().FollowGroupMembership(Membership{{0, 1, 2, 3, 4, 5, 7}, {6}});
    EXPECT_EQ(impl.Members(1), std::vector<int>{6});
    for (int g = 2; g <= impl.Channels(); ++g)
        EXPECT_EQ(impl.Members(g), std::vector<int>{}) << g;
    EXPECT_EQ(impl.Members(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 7}));
}

// No groups at all (a cleared table): every channel is in group 0, in channel order.
TYPED_TEST(VoltageOutputContract, AnEmptyMembershipPutsEveryChannelInGroupZero) {
    auto& impl = this->Impl;
    impl.Output().FollowGroupMembership(Membership{{}, {1, 2}});
    impl.Output().FollowGroupMembership(Membership{});
    EXPECT_EQ(impl.Members(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(impl.Members(1), std::vector<int>{});
}

// Regrouping moves no voltage: the channels keep their codes.
TYPED_TEST(VoltageOutputContract, RegroupingWritesNothing) {
    auto& impl = this->Impl;
    const std::vector<int> volts = {10, 20, 30, 40, 50, 60, 70, 80};
    impl.Output().WriteVoltages(volts);
    const std::vector<int> before = this->Codes();
    impl.Output().FollowGroupMembership(Membership{{}, {0, 1, 2, 3, 4, 5, 6, 7}});
    EXPECT_EQ(this->Codes(), before);
}

} // namespace
