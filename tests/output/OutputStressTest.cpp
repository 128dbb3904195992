// Concurrency stress test of the output engine: GUI-side writes and changes against a running loop.
#include "output/ZOLToutputThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <random>
#include <string>

#include "OutputTestSupport.h"
#include "RecordedNotices.h"
#include "platform/Notices.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"

namespace {

// The highest code the current driver may receive: the code of the voltage limit (at the
// driver's full scale, the full-scale code), never more than the transport carries.
int LimitCodeOf(const ZOLTdriverInfo& driver, int limit) {
    const int fullScale =
        std::min(driver.MaxDigitalValue, ZOLToutputThread::TransportMaxCode(driver.DriverType));
    if (limit >= driver.MaxVoltage)
        return fullScale;
    const double product = static_cast<double>(std::max(limit, 0)) * static_cast<double>(driver.CodesPerVolt);
    return std::min(fullScale, static_cast<int>(product));
}

// The bound the GUI thread publishes whenever it changes the driver or the limit, and the codes
// that broke it. Violations are kept, not asserted, where they are found: on the output thread
// an assertion would not end the test.
struct SafetyWatch {
    std::atomic<int> DriverType{DriverNone};
    std::atomic<int> MaxCode{0};

    void Violated(const std::string& what) {
        std::lock_guard lock(Lock);
        if (Found.size() < 20)
            Found.push_back(what + " above the limit's code " + std::to_string(MaxCode.load()));
        ++Count;
    }
    std::mutex Lock;
    std::vector<std::string> Found;
    std::uint64_t Count = 0;
};

// The simulated port, checking each channel load a register write causes on the driver the
// engine drives. The other driver decodes the foreign sequences into noise and is not checked,
// nor is a driver load: its first writes of a new kind flush what the other kind's sequences left
// in the latches, and it sends nothing but code 0 itself. The maps of this test name channels
// below 40 only. The engine serialises channel writes, so the record of loads needs no lock of
// its own: one would hide a missing lock in the engine from ThreadSanitizer.
class WatchedPort final : public PortBackend {
public:
    WatchedPort(std::unique_ptr<SimulatedParallelDriver> port, SafetyWatch& watch)
        : Port(std::move(port)), Watch(watch) {}
    void WriteData(std::uint8_t value) override { Port->WriteData(value); }
    void WriteControl(std::uint8_t value) override {
        Port->WriteControl(value);
        // Between loads only the driven kind's record is kept; a load brings both up to date.
        const int type = Watch.DriverType.load();
        if (type == ParallelDI || type == DriverNone)
            Look(DILoads, type == ParallelDI, "DI", &SimulatedParallelDriver::DILoads,
                 &SimulatedParallelDriver::DICode);
        if (type == ParallelAX || type == DriverNone)
            Look(AXLoads, type == ParallelAX, "AX", &SimulatedParallelDriver::AXLoads,
                 &SimulatedParallelDriver::AXCode);
    }
    std::string Describe() const override { return Port->Describe(); }

private:
    static constexpr int WatchedChannels = 40;
    using LoadRecord = std::array<std::uint64_t, WatchedChannels>;

    // Finds the channels loaded since the last look and, when check is set, their codes above
    // the bound.
    void Look(LoadRecord& seen, bool check, const char* kind,
              std::uint64_t (SimulatedParallelDriver::*loadsOf)(int) const,
              int (SimulatedParallelDriver::*codeOf)(int) const) {
        const int maxCode = Watch.MaxCode.load();
        for (int ch = 0; ch < WatchedChannels; ++ch) {
            const std::uint64_t loads = (Port.get()->*loadsOf)(ch);
            std::uint64_t& last = seen[static_cast<std::size_t>(ch)];
            if (loads == last)
                continue;
            last = loads;
            const int code = (Port.get()->*codeOf)(ch);
            if (check && code > maxCode)
                Watch.Violated(std::string(kind) + " channel " + std::to_string(ch) + " got " +
                               std::to_string(code));
        }
    }

    std::unique_ptr<SimulatedParallelDriver> Port;
    SafetyWatch& Watch;
    LoadRecord DILoads{};
    LoadRecord AXLoads{};
};

// The simulated USB devices, checking the code of each channel packet before it is sent.
class WatchedUsb final : public UsbBackend {
public:
    WatchedUsb(std::unique_ptr<SimulatedUsbDriver> usb, SafetyWatch& watch)
        : Usb(std::move(usb)), Watch(watch) {}
    int DeviceCount() override { return Usb->DeviceCount(); }
    bool Open(int index) override { return Usb->Open(index); }
    void Close() override { Usb->Close(); }
    bool IsOpen() const override { return Usb->IsOpen(); }
    std::u16string ManufacturerString() const override { return Usb->ManufacturerString(); }
    bool HasBulkOut() const override { return Usb->HasBulkOut(); }
    Transfer SendBulkOut(const std::uint8_t* data, std::size_t length, unsigned timeoutMs) override {
        int channel = 0;
        int code = 0;
        if (SimulatedUsbDriver::DecodePacket(data, length, channel, code) && code > Watch.MaxCode.load())
            Watch.Violated("USB channel " + std::to_string(channel) + " got " + std::to_string(code));
        return Usb->SendBulkOut(data, length, timeoutMs);
    }
    bool ClearHalt() override { return Usb->ClearHalt(); }
    std::string Describe() const override { return Usb->Describe(); }

private:
    std::unique_ptr<SimulatedUsbDriver> Usb;
    SafetyWatch& Watch;
};

TEST(OutputStress, GuiThreadAgainstTheRunningLoop) {
    RecordedNotices notices;
    FakeClock clock;
    SafetyWatch watch;
    auto port = std::make_unique<SimulatedParallelDriver>();
    auto usb = std::make_unique<SimulatedUsbDriver>(SimulatedUsbDriver::DefaultDevices());
    SimulatedParallelDriver* portSim = port.get();
    SimulatedUsbDriver* usbSim = usb.get();
    usbSim->SetSleep([](unsigned) {});
    OutputThreadOptions options;
    options.Clock = &clock;
    options.UsbTimeoutMs = 1;
    options.PollIntervalMs = 5;
    ZOLToutputThread thread(notices, OutputTestData(), std::make_unique<WatchedPort>(std::move(port), watch),
                            std::make_unique<WatchedUsb>(std::move(usb), watch),
                            SimulatedUsbDriver::SimulatedMakerName, options);

    // A second observer, as a display would be: it reads what the GUI may read at any time.
    std::atomic<std::uint64_t> observed{0};
    std::jthread observer([&](std::stop_token stop) {
        std::uint64_t sum = 0;
        while (!stop.stop_requested()) {
            for (int ch = 0; ch < 8; ++ch)
                sum += static_cast<std::uint64_t>(portSim->DICode(ch) + portSim->AXCode(ch) +
                                                  usbSim->Code(1, ch));
            sum += thread.GetWaveTicks() + thread.GetPeriodCount() +
                   static_cast<std::uint64_t>(thread.GetCurrentMode());
            std::this_thread::yield();
        }
        observed = sum;
    });

    auto idle = [&] {
        thread.SetOutputMode(OutputMode::Idle);
        return WaitUntil([&] { return thread.GetCurrentMode() == OutputMode::Idle; });
    };
    // Driver loads and limit changes happen with the loop idle, so the new bound is in place
    // before the next code is sent. A load itself may send nothing but code 0 (checked on USB).
    auto load = [&](const char* file, int type) {
        watch.DriverType = DriverNone;
        watch.MaxCode = 0;
        const int result = thread.LoadDriver(file).Ok() ? 0 : 1;
        EXPECT_EQ(thread.Driver().DriverType, type) << file;
        watch.DriverType = type;
        return result;
    };
    auto limit = [&](int volts) {
        thread.SetVoltageLimit(volts);
        watch.MaxCode = LimitCodeOf(thread.Driver(), thread.GetVoltageLimit());
    };

    const char* drivers[] = {"DI_32ch.ini", "AX_8ch.ini", "USBAX_8ch.ini", "USBDI_8ch.ini"};
    const int types[] = {ParallelDI, ParallelAX, UsbAX, UsbDI};
    std::mt19937 random(12345);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<int> volts(32, 0);
    std::vector<int> map(32, 0);
    // Each of actuators 0..n-1 in one of groups 0..count-1, as the group table hands them over.
    using Membership = std::vector<std::vector<int>>;
    auto randomMembership = [&](int count, int n) {
        Membership groups(static_cast<std::size_t>(count));
        for (int a = 0; a < n; ++a)
            groups[static_cast<std::size_t>(pick(count))].push_back(a);
        return groups;
    };

    ASSERT_EQ(load(drivers[0], types[0]), 0);
    limit(100);
    int driver = 0;
    bool speedTested = false;
    for (int step = 0; step < 20000; ++step) {
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
            for (int& v : volts)
                v = pick(400) - 50;
            thread.WriteVoltages(volts);
            break;
        case 3:
            thread.SetWaveTarget(pick(10) - 1);
            thread.SetWaveType(static_cast<WaveShape>(pick(4)));
            thread.SetWaveFrequency(static_cast<float>(1 + pick(1000)));
            thread.SetWaveAmplitude(pick(400));
            break;
        case 4:
        case 5:
            thread.SetOutputMode(pick(2) ? OutputMode::Waveform : OutputMode::Idle);
            break;
        case 6: {
            // Configuration changes wait for the loop to idle, as the GUI must.
            ASSERT_TRUE(idle());
            for (int& m : map)
                m = pick(40) - 2;
            thread.SetChannelMap(pick(33), map);
            thread.FollowGroupMembership(pick(4) == 0 ? Membership{} : randomMembership(10, 40));
            limit(pick(400));
            thread.SetOutputMode(OutputMode::Waveform);
            break;
        }
        case 7:
            if (pick(20) == 0) {
                ASSERT_TRUE(idle());
                driver = (driver + 1) % 4;
                ASSERT_EQ(load(drivers[driver], types[driver]), 0);
                limit(300);
                thread.FollowGroupMembership(Membership{{}, {0}, {1}, {2}, {3}});
            } else {
                // Also safe, though the GUI never does it: a group change under a running waveform.
                thread.FollowGroupMembership(randomMembership(9, 8));
            }
            break;
        case 8:
            if (!speedTested && driver >= 2) {
                speedTested = true;
                thread.StartSpeedTest();
                ASSERT_TRUE(WaitUntil([&] {
                    return thread.GetRequestedMode() == OutputMode::SpeedTest &&
                           thread.GetSpeedTestCount() == thread.GetSpeedTestTarget();
                }));
                ASSERT_TRUE(idle());
            }
            break;
        default: {
            double period = 0.0;
            thread.TakeMeasuredPeriod(period);
            clock.Advance(1);
            break;
        }
        }
    }
    ASSERT_TRUE(idle());
    observer.request_stop();
    observer.join();
    EXPECT_GT(observed.load(), 0u);

    // After all that, a plain write still lands exactly where the map says.
    ASSERT_EQ(load("DI_32ch.ini", ParallelDI), 0);
    limit(100);
    std::vector<int> identity(32);
    for (int i = 0; i < 32; ++i) {
        identity[static_cast<std::size_t>(i)] = 32 - i;
        volts[static_cast<std::size_t>(i)] = i;
    }
    thread.SetChannelMap(32, identity);
    thread.WriteVoltages(volts);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(portSim->DICode(31 - i), static_cast<int>(i * static_cast<double>(2.55f))) << i;
    EXPECT_EQ(usbSim->Rejected(1), 0u);
    EXPECT_GT(thread.GetWaveTicks(), 0u);
    // No channel ever received more than the limit then in force allowed.
    std::lock_guard lock(watch.Lock);
    EXPECT_EQ(watch.Count, 0u) << ::testing::PrintToString(watch.Found);
}

// A waveform tick on its way to a parallel driver while the GUI, on its own thread, lowers the
// limit (the cut it then writes would be overtaken), or leaves the waveform (a mode change, as a
// script's request leaves it) and writes zeros. From the moment the limit is set no channel may be
// loaded above its code, and nothing the waveform had under way may land after the zeros. The
// port is slow, so a tick of eight channels is long enough to be overtaken.
TEST(OutputStress, LimitLoweredOrWaveformLeftWhileATickIsWritten) {
    struct Case {
        const char* Driver;
        int Type;
        int HighVolts; // amplitude and the limit the wave starts under
        bool Leave;    // the waveform is left and zeros written; else the limit is lowered under it
    };
    const Case cases[] = {{"AX_8ch.ini", ParallelAX, 280, true},
                          {"AX_8ch.ini", ParallelAX, 280, false},
                          {"DI_8ch.ini", ParallelDI, 95, true},
                          {"DI_8ch.ini", ParallelDI, 95, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Driver) + (c.Leave ? ", waveform left" : ", limit lowered"));
        RecordedNotices notices;
        FakeClock clock; // standing still: the square wave stays at its high level
        SafetyWatch watch;
        auto port = std::make_unique<SimulatedParallelDriver>(2000);
        SimulatedParallelDriver* portSim = port.get();
        OutputThreadOptions options;
        options.Clock = &clock;
        options.PollIntervalMs = 5;
        ZOLToutputThread thread(notices, OutputTestData(),
                                std::make_unique<WatchedPort>(std::move(port), watch), nullptr,
                                SimulatedUsbDriver::SimulatedMakerName, options);
        ASSERT_TRUE(thread.LoadDriver(c.Driver).Ok());
        ASSERT_EQ(thread.Driver().DriverType, c.Type);
        thread.FollowGroupMembership(std::vector<std::vector<int>>{{}, {0, 1, 2, 3, 4, 5, 6, 7}});
        thread.SetWaveTarget(1);
        thread.SetWaveType(WaveShape::Square);
        thread.SetWaveAmplitude(c.HighVolts);
        const std::vector<int> zeros(8, 0);
        const int lowVolts = 10;
        std::vector<std::string> stale;
        for (int round = 0; round < 150 && stale.size() < 5; ++round) {
            thread.SetVoltageLimit(c.HighVolts);
            watch.MaxCode = LimitCodeOf(thread.Driver(), c.HighVolts);
            watch.DriverType = c.Type;
            thread.SetOutputMode(OutputMode::Waveform);
            const std::uint64_t ticks = thread.GetWaveTicks();
            ASSERT_TRUE(WaitUntil([&] { return thread.GetWaveTicks() > ticks + 1; }));
            if (c.Leave) {
                thread.SetOutputMode(OutputMode::Idle);
                thread.WriteVoltages(zeros);
            } else {
                thread.SetVoltageLimit(lowVolts);
                watch.MaxCode = LimitCodeOf(thread.Driver(), lowVolts);
                const std::uint64_t more = thread.GetWaveTicks();
                ASSERT_TRUE(WaitUntil([&] { return thread.GetWaveTicks() > more + 1; }));
                thread.SetOutputMode(OutputMode::Idle);
            }
            ASSERT_TRUE(WaitUntil([&] { return thread.GetCurrentMode() == OutputMode::Idle; }));
            for (int ch = 0; ch < 8 && c.Leave; ++ch) {
                const int code = c.Type == ParallelAX ? portSim->AXCode(ch) : portSim->DICode(ch);
                if (code != 0)
                    stale.push_back("round " + std::to_string(round) + ": channel " + std::to_string(ch) +
                                    " holds " + std::to_string(code) + " after the zeros");
            }
            watch.DriverType = DriverNone; // the next round raises the limit again
        }
        EXPECT_TRUE(stale.empty()) << ::testing::PrintToString(stale);
        std::lock_guard lock(watch.Lock);
        EXPECT_EQ(watch.Count, 0u) << ::testing::PrintToString(watch.Found);
    }
}

// A driver loaded while a waveform runs on an actuator the mirror's map leaves out (a target above
// the grouped actuators names one actuator), as a script's driver choice does. Every channel of
// the new driver must hold code 0 once the load returns, the channels the map leaves out
// included, one of them holding a code written under an earlier map; and nothing resolved under
// the driver's identity map may reach a channel before the mirror's map follows, for no later
// write would clear it.
TEST(OutputStress, DriverLoadedUnderARunningWaveform) {
    struct Case {
        const char* Driver;
        int Type;
    };
    const Case cases[] = {{"DI_8ch.ini", ParallelDI}, {"AX_8ch.ini", ParallelAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Driver);
        RecordedNotices notices;
        FakeClock clock; // standing still: the square wave stays at its high level
        auto port = std::make_unique<SimulatedParallelDriver>(2000);
        SimulatedParallelDriver* portSim = port.get();
        OutputThreadOptions options;
        options.Clock = &clock;
        options.PollIntervalMs = 5;
        ZOLToutputThread thread(notices, OutputTestData(), std::move(port), nullptr,
                                SimulatedUsbDriver::SimulatedMakerName, options);
        ASSERT_TRUE(thread.LoadDriver(c.Driver).Ok());
        thread.SetVoltageLimit(100);
        thread.FollowGroupMembership(std::vector<std::vector<int>>{{}, {0}, {1}, {2}, {3}});
        thread.SetWaveTarget(6); // actuator 5: channel 5 on the identity map, none on the mirror's
        thread.SetWaveType(WaveShape::Square);
        thread.SetWaveAmplitude(100);
        const std::array<int, 8> identity{1, 2, 3, 4, 5, 6, 7, 8};
        const std::array<int, 4> mirrorMap{1, 2, 3, 4};
        std::vector<std::string> stale;
        const auto expectZeros = [&](int round, const char* when) {
            for (int ch = 0; ch < 8; ++ch) {
                const int code = c.Type == ParallelAX ? portSim->AXCode(ch) : portSim->DICode(ch);
                if (code != 0)
                    stale.push_back("round " + std::to_string(round) + ": channel " + std::to_string(ch) +
                                    " holds " + std::to_string(code) + " " + when);
            }
        };
        for (int round = 0; round < 50 && stale.size() < 5; ++round) {
            thread.SetChannelMap(8, identity);
            thread.WriteVoltages(std::vector<int>(8, 20));
            thread.SetChannelMap(4, mirrorMap);
            thread.SetOutputMode(OutputMode::Waveform);
            const std::uint64_t ticks = thread.GetWaveTicks();
            ASSERT_TRUE(WaitUntil([&] { return thread.GetWaveTicks() > ticks + 1; }));
            ASSERT_TRUE(thread.LoadDriver(c.Driver).Ok());
            expectZeros(round, "after the driver load");
            thread.SetChannelMap(4, mirrorMap);
            thread.SetOutputMode(OutputMode::Idle);
            ASSERT_TRUE(WaitUntil([&] { return thread.GetCurrentMode() == OutputMode::Idle; }));
            expectZeros(round, "once the mirror's map followed");
        }
        EXPECT_TRUE(stale.empty()) << ::testing::PrintToString(stale);
    }
}

} // namespace
