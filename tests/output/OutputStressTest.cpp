// Concurrency stress test of the output engine: GUI-side writes and changes against a running loop.
#include "output/ZOLToutputThread.h"

#include <gtest/gtest.h>

#include <random>

#include "OutputTestSupport.h"
#include "RecordedNotices.h"
#include "platform/Notices.h"
#include "platform/SimulatedParallelDriver.h"
#include "platform/SimulatedUsbDriver.h"

namespace {

TEST(OutputStress, GuiThreadAgainstTheRunningLoop) {
    RecordedNotices notices;
    FakeClock clock;
    auto port = std::make_unique<SimulatedParallelDriver>();
    auto usb = std::make_unique<SimulatedUsbDriver>(SimulatedUsbDriver::DefaultDevices());
    SimulatedParallelDriver* portSim = port.get();
    SimulatedUsbDriver* usbSim = usb.get();
    usbSim->SetSleep([](unsigned) {});
    OutputThreadOptions options;
    options.Clock = &clock;
    options.UsbTimeoutMs = 1;
    options.PollIntervalMs = 5;
    ZOLToutputThread thread(notices, OutputTestData(), std::move(port), std::move(usb),
                            SimulatedUsbDriver::SimulatedMakerName, options);

    // A second observer, as a display would be: it reads what the GUI may read at any time.
    std::atomic<bool> done{false};
    std::jthread observer([&] {
        std::uint64_t sum = 0;
        while (!done.load()) {
            for (int ch = 0; ch < 8; ++ch)
                sum += static_cast<std::uint64_t>(portSim->DICode(ch) + portSim->AXCode(ch) +
                                                  usbSim->Code(1, ch));
            sum += thread.GetWaveTicks() + thread.GetPeriodCount() +
                   static_cast<std::uint64_t>(thread.GetCurrentMode());
            std::this_thread::yield();
        }
        EXPECT_GT(sum, 0u);
    });

    auto idle = [&] {
        thread.SetOutputMode(OutputIdle);
        ASSERT_TRUE(WaitUntil([&] { return thread.GetCurrentMode() == OutputIdle; }));
    };

    const char* drivers[] = {"DI_32ch.ini", "AX_8ch.ini", "USBAX_8ch.ini", "USBDI_8ch.ini"};
    std::mt19937 random(12345);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<int> volts(32, 0);
    std::vector<int> map(32, 0);

    ASSERT_EQ(thread.LoadDriver(drivers[0]), 0);
    thread.SetVoltageLimit(100);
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
            thread.SetWaveType(pick(4));
            thread.SetWaveFrequency(static_cast<float>(1 + pick(1000)));
            thread.SetWaveAmplitude(pick(400));
            break;
        case 4:
        case 5:
            thread.SetOutputMode(pick(2) ? OutputWaveform : OutputIdle);
            break;
        case 6: {
            // Configuration changes wait for the loop to idle, as the GUI must.
            idle();
            for (int& m : map)
                m = pick(40) - 2;
            thread.SetChannelMap(pick(33), map);
            for (int n = 0; n < 5; ++n)
                thread.SetActuatorGroup(pick(10), pick(40));
            if (pick(4) == 0)
                thread.ResetGroups();
            thread.SetVoltageLimit(pick(400));
            thread.SetOutputMode(OutputWaveform);
            break;
        }
        case 7:
            if (pick(20) == 0) {
                idle();
                driver = (driver + 1) % 4;
                ASSERT_EQ(thread.LoadDriver(drivers[driver]), 0);
                thread.SetVoltageLimit(300);
                for (int g = 1; g <= 4; ++g)
                    thread.SetActuatorGroup(g, g - 1);
            } else {
                // Also safe, though the GUI never does it: a group change under a running waveform.
                thread.SetActuatorGroup(pick(9), pick(8));
            }
            break;
        case 8:
            if (!speedTested && driver >= 2) {
                speedTested = true;
                thread.StartSpeedTest();
                ASSERT_TRUE(WaitUntil([&] {
                    return thread.GetRequestedMode() == OutputSpeedTest &&
                           thread.GetSpeedTestCount() == thread.GetSpeedTestTarget();
                }));
                idle();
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
    idle();
    done = true;
    observer.join();

    // After all that, a plain write still lands exactly where the map says.
    ASSERT_EQ(thread.LoadDriver("DI_32ch.ini"), 0);
    thread.SetVoltageLimit(100);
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
}

} // namespace
