// bench_output_engine: channel-write throughput, waveform tick rate and waveform period accuracy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RecordedNotices.h"
#include "output/ZOLToutputThread.h"
#include "platform/Notices.h"
#include "platform/PortBackend.h"
#include "platform/simulated/SimulatedParallelDriver.h"

namespace {

// The driver-side membership of a waveform on actuator 0 alone.
const std::vector<std::vector<int>> ActuatorZeroInGroupOne{{}, {0}};

// A port that takes every write and does nothing: the engine's own cost alone.
class NullPort final : public PortBackend {
public:
    void WriteData(std::uint8_t value) override { benchmark::DoNotOptimize(value); }
    void WriteControl(std::uint8_t value) override { benchmark::DoNotOptimize(value); }
    std::string Describe() const override { return "null port"; }
};

// A device folder with the driver descriptions the benchmarks load.
const std::filesystem::path& BenchFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("zolt-bench-output-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        auto write = [&](const char* name, const char* type, const char* mode, int channels, int volts,
                         int code) {
            std::ofstream out(dir / name);
            out << "[General]\nFileType=Driver Info\nDeviceName=" << name << "\nMapPrefix=B\n[Driver Info]\n"
                << "InterfaceType=" << type << "\nAddressMode=" << mode << "\nChannelCount=" << channels
                << "\nMaxVoltage=" << volts << "\nMaxDigitalValue=" << code << "\n";
        };
        write("No_Driver.ini", "None", "None", 0, 300, 0);
        write("AX_1000.ini", "Parallel", "AX", 1000, 300, 4095);
        write("DI_128.ini", "Parallel", "DI", 128, 100, 255);
        return dir;
    }();
    return folder;
}

struct Bench {
    Bench(std::unique_ptr<PortBackend> port, const char* driver, int limit) {
        Thread =
            std::make_unique<ZOLToutputThread>(Quiet, BenchFolder(), std::move(port), nullptr, "Quillvarek");
        (void)Thread->LoadDriver(driver);
        Thread->SetVoltageLimit(limit);
    }
    void WaitFor(OutputMode mode) {
        while (Thread->GetCurrentMode() != mode)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void SpeedTest() {
        Thread->StartSpeedTest();
        while (!(Thread->GetRequestedMode() == OutputMode::SpeedTest &&
                 Thread->GetSpeedTestCount() == Thread->GetSpeedTestTarget()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Thread->SetOutputMode(OutputMode::Idle);
        WaitFor(OutputMode::Idle);
    }
    RecordedNotices Quiet;
    std::unique_ptr<ZOLToutputThread> Thread;
};

std::vector<int> Ramp(int n, int top) {
    std::vector<int> volts(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        volts[static_cast<std::size_t>(i)] = (i * 7) % top;
    return volts;
}

// WriteVoltages with 1000 channels on an AX driver (10 register writes per channel) into a port
// that does nothing.
void BM_WriteVoltagesNullPort(benchmark::State& state) {
    Bench b(std::make_unique<NullPort>(), "AX_1000.ini", 300);
    const std::vector<int> volts = Ramp(1000, 300);
    for (auto _ : state)
        b.Thread->WriteVoltages(volts);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WriteVoltagesNullPort);

// The same into the simulated drivers: DI (128 channels, its whole address range, 12 register
// writes each) and AX (1000 channels).
void BM_WriteVoltagesSimulatedDI(benchmark::State& state) {
    Bench b(std::make_unique<SimulatedParallelDriver>(), "DI_128.ini", 100);
    const std::vector<int> volts = Ramp(128, 100);
    for (auto _ : state)
        b.Thread->WriteVoltages(volts);
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_WriteVoltagesSimulatedDI);

void BM_WriteVoltagesSimulatedAX(benchmark::State& state) {
    Bench b(std::make_unique<SimulatedParallelDriver>(), "AX_1000.ini", 300);
    const std::vector<int> volts = Ramp(1000, 300);
    for (auto _ : state)
        b.Thread->WriteVoltages(volts);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WriteVoltagesSimulatedAX);

// Waveform ticks per second on the output thread, one actuator in the driven group, null port.
void BM_WaveformTicksNullPort(benchmark::State& state) {
    Bench b(std::make_unique<NullPort>(), "AX_1000.ini", 300);
    b.Thread->FollowGroupMembership(ActuatorZeroInGroupOne);
    b.Thread->SetWaveTarget(1);
    b.Thread->SetOutputMode(OutputMode::Waveform);
    b.WaitFor(OutputMode::Waveform);
    const std::uint64_t before = b.Thread->GetWaveTicks();
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t ticks = b.Thread->GetWaveTicks() - before;
    b.Thread->SetOutputMode(OutputMode::Idle);
    b.WaitFor(OutputMode::Idle);
    state.counters["ticks_per_second"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveformTicksNullPort)->UseRealTime()->Iterations(20);

// After a write-rate test on the simulated DI port (arg 1: modelled ns per register write), a
// waveform at f Hz (arg 0) on a one-actuator group: the period on the wall clock and the reported
// one, each divided by 1/f. The loop times its phase by the steady clock, whatever the write rate.
void BM_WaveformPeriodAccuracy(benchmark::State& state) {
    const double hz = static_cast<double>(state.range(0));
    Bench b(std::make_unique<SimulatedParallelDriver>(static_cast<int>(state.range(1))), "DI_128.ini", 100);
    b.SpeedTest();
    b.Thread->FollowGroupMembership(ActuatorZeroInGroupOne);
    b.Thread->SetWaveTarget(1);
    b.Thread->SetWaveFrequency(static_cast<float>(hz));
    b.Thread->SetOutputMode(OutputMode::Waveform);
    b.WaitFor(OutputMode::Waveform);
    // Skip the first (partial) period, then time whole periods on the wall clock.
    const std::uint64_t start = b.Thread->GetPeriodCount() + 1;
    while (b.Thread->GetPeriodCount() < start)
        std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    double lastReported = 0.0;
    std::uint64_t periods = 0;
    for (auto _ : state) {
        // Enough periods for about two seconds at the nominal rate, at least 4.
        const std::uint64_t want = std::max<std::uint64_t>(4, static_cast<std::uint64_t>(2.0 * hz));
        while (b.Thread->GetPeriodCount() < start + want) {
            double p = 0.0;
            if (b.Thread->TakeMeasuredPeriod(p))
                lastReported = p;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        periods = b.Thread->GetPeriodCount() - start;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    b.Thread->SetOutputMode(OutputMode::Idle);
    b.WaitFor(OutputMode::Idle);
    state.counters["write_rate"] = b.Thread->GetWriteRate();
    state.counters["period_over_1/f"] = (wall / static_cast<double>(periods)) * hz;
    state.counters["reported_over_1/f"] = lastReported * hz;
}
BENCHMARK(BM_WaveformPeriodAccuracy)
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({1, 1000})
    ->Args({10, 1000})
    ->Args({100, 1000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
