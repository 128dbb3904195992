// The waveform's period on each driver type: on the wire and as reported, against the engine's clock.
#include "output/ZOLToutputThread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "OutputTestSupport.h"
#include "RecordedNotices.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"

namespace {

constexpr int MakerDevice = 1; // the mirror driver in SimulatedUsbDriver::DefaultDevices
constexpr int Channel = 0;     // the channel the square wave drives

// The times (on the fake clock) at which the channel's code rose from 0: the wire's periods.
class RisingEdges {
public:
    explicit RisingEdges(FakeClock& clock) : Clock(clock) {}
    void Look(int code) {
        std::lock_guard lock(Lock);
        if (Last == 0 && code > 0)
            Times.push_back(Clock.PeekUs());
        Last = code;
    }
    std::vector<std::int64_t> Taken() {
        std::lock_guard lock(Lock);
        return Times;
    }

private:
    FakeClock& Clock;
    std::mutex Lock;
    int Last = 0;
    std::vector<std::int64_t> Times;
};

// The simulated port, looking at the channel after every register write.
class EdgePort final : public PortBackend {
public:
    EdgePort(std::unique_ptr<SimulatedParallelDriver> port, RisingEdges& edges, bool ax)
        : Port(std::move(port)), Edges(edges), AX(ax) {}
    void WriteData(std::uint8_t value) override { Port->WriteData(value); }
    void WriteControl(std::uint8_t value) override {
        Port->WriteControl(value);
        Edges.Look(AX ? Port->AXCode(Channel) : Port->DICode(Channel));
    }
    std::string Describe() const override { return Port->Describe(); }

private:
    std::unique_ptr<SimulatedParallelDriver> Port;
    RisingEdges& Edges;
    bool AX;
};

// The simulated USB devices, looking at the channel after every transfer.
class EdgeUsb final : public UsbBackend {
public:
    EdgeUsb(std::unique_ptr<SimulatedUsbDriver> usb, RisingEdges& edges)
        : Usb(std::move(usb)), Edges(edges) {}
    int DeviceCount() override { return Usb->DeviceCount(); }
    bool Open(int index) override { return Usb->Open(index); }
    void Close() override { Usb->Close(); }
    bool IsOpen() const override { return Usb->IsOpen(); }
    std::u16string ManufacturerString() const override { return Usb->ManufacturerString(); }
    bool HasBulkOut() const override { return Usb->HasBulkOut(); }
    Transfer SendBulkOut(const std::uint8_t* data, std::size_t length, unsigned timeoutMs) override {
        const Transfer result = Usb->SendBulkOut(data, length, timeoutMs);
        Edges.Look(Usb->Code(MakerDevice, Channel));
        return result;
    }
    bool ClearHalt() override { return Usb->ClearHalt(); }
    std::string Describe() const override { return Usb->Describe(); }

private:
    std::unique_ptr<SimulatedUsbDriver> Usb;
    RisingEdges& Edges;
};

struct PeriodCase {
    const char* File;
    float Hz;
    int UsPerTick; // the time one waveform write takes on this driver
};

class WaveformPeriod : public ::testing::TestWithParam<PeriodCase> {};

// A square wave on one actuator, with every tick taking the driver's write time on the fake
// clock: the wire's rising edges are 1/f apart, and the reported period is 1/f, both within 1 %,
// whatever the write rate (one tick in 25 to 4000 per period here).
TEST_P(WaveformPeriod, IsOneOverTheFrequencyOnTheWireAndAsReported) {
    const PeriodCase& c = GetParam();
    const std::string file = c.File;
    const bool usbDriver = file.rfind("USB", 0) == 0;
    RecordedNotices notices;
    FakeClock clock;
    RisingEdges edges(clock);
    auto usbSim = std::make_unique<SimulatedUsbDriver>(SimulatedUsbDriver::DefaultDevices());
    usbSim->SetSleep([](unsigned) {});
    std::unique_ptr<PortBackend> port;
    std::unique_ptr<UsbBackend> usb;
    if (usbDriver) {
        usb = std::make_unique<EdgeUsb>(std::move(usbSim), edges);
    } else {
        port = std::make_unique<EdgePort>(std::make_unique<SimulatedParallelDriver>(), edges,
                                          file.rfind("AX", 0) == 0);
        usb = std::move(usbSim);
    }
    OutputThreadOptions options;
    options.Clock = &clock;
    ZOLToutputThread engine(notices, OutputTestData(), std::move(port), std::move(usb),
                            SimulatedUsbDriver::SimulatedMakerName, options);
    ASSERT_TRUE(engine.LoadDriver(c.File).Ok());
    engine.SetVoltageLimit(100);
    const std::vector<std::vector<int>> groups{{}, {Channel}};
    engine.FollowGroupMembership(groups);
    engine.SetWaveTarget(1);
    engine.SetWaveType(WaveShape::Square);
    engine.SetWaveAmplitude(50);
    engine.SetWaveFrequency(c.Hz);

    constexpr std::size_t Periods = 5;
    clock.UsPerRead = c.UsPerTick;
    engine.SetOutputMode(OutputMode::Waveform);
    ASSERT_TRUE(
        WaitUntil([&] { return edges.Taken().size() > Periods && engine.GetPeriodCount() >= Periods; }));
    double reported = 0.0;
    ASSERT_TRUE(engine.TakeMeasuredPeriod(reported));
    engine.SetOutputMode(OutputMode::Idle);
    ASSERT_TRUE(WaitUntil([&] { return engine.GetCurrentMode() == OutputMode::Idle; }));

    const double period = 1.0 / static_cast<double>(c.Hz);
    const std::vector<std::int64_t> rises = edges.Taken();
    const double onTheWire = static_cast<double>(rises[Periods] - rises[0]) * 1.0e-6 / Periods;
    EXPECT_NEAR(onTheWire, period, 0.01 * period);
    EXPECT_NEAR(reported, period, 0.01 * period);
    // Each single period on the wire is 1/f to within the one tick its edge waits for.
    for (std::size_t k = 1; k <= Periods; ++k)
        EXPECT_NEAR(static_cast<double>(rises[k] - rises[k - 1]) * 1.0e-6, period, c.UsPerTick * 1.0e-6) << k;
}

INSTANTIATE_TEST_SUITE_P(
    EveryDriverType, WaveformPeriod,
    ::testing::Values(PeriodCase{"DI_8ch.ini", 1.0f, 100}, PeriodCase{"DI_8ch.ini", 10.0f, 20},
                      PeriodCase{"DI_8ch.ini", 100.0f, 7}, PeriodCase{"AX_8ch.ini", 1.0f, 100},
                      PeriodCase{"AX_8ch.ini", 10.0f, 20}, PeriodCase{"AX_8ch.ini", 100.0f, 9},
                      PeriodCase{"USBDI_8ch.ini", 1.0f, 250}, PeriodCase{"USBDI_8ch.ini", 10.0f, 250},
                      PeriodCase{"USBDI_8ch.ini", 100.0f, 400}));

} // namespace
