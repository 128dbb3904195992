// bench_shaping: one Zernike slider move to new codes at the simulated driver (61 actuators with the
// built-in set, 1000 with an influence pattern file), and the waveform on the simulated backend:
// channel updates per second on a 7-member group and the measured period against 1 / frequency.
#include "RecordedNotices.h"
#include "devices/MirrorInfo.h"
#include "devices/PatternFiles.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "shaping/ControlGroups.h"
#include "shaping/Generator.h"
#include "shaping/RunModes.h"
#include "shaping/Zernike.h"
#include "support/BenchMirror.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A device folder with a 1000-channel AX driver, a description naming an influence file of 12
// patterns for 1000 actuators, and that file.
std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        const auto dir = MakeBenchFolder("bench_shaping");
        WriteBenchDriver(dir, BenchActuators);
        std::ofstream(dir / "Bench_Mirror.ini")
            << "[General]\nFileType=Mirror Info\n[Patterns]\nZernikeFileName=Bench_Zernike.pat\n";
        PatternSetData set;
        set.PatternSetName = "Bench Zernike";
        set.VoltageCount = BenchActuators;
        for (int k = 0; k < ZernikeControlCount; ++k) {
            std::vector<int> values;
            for (int i = 0; i < BenchActuators; ++i)
                values.push_back((i * (k + 3)) % 160);
            set.Patterns.push_back({"Term " + std::to_string(k), values});
        }
        if (const Result<void> saved = SavePatternSet(dir / "Bench_Zernike.pat", set); !saved)
            throw std::runtime_error(saved.Error());
        return dir;
    }();
    return folder;
}

struct NoTimer final : RunTimerControl {
    void SetInterval(int) override {}
    void SetEnabled(bool) override {}
};

struct NoIndicators final : RunModeView {
    void PaintGeneratorIndicator() override {}
    void UpdateRunIndicator() override {}
};

// A hexagonal mirror of n actuators, 1:1 onto the 1000-channel driver, one-to-one groups, 300 V.
struct ShapingRig {
    ShapingRig(int n, bool startThread) : Mirror(Notice, Folder()) {
        auto port = std::make_unique<SimulatedParallelDriver>();
        Port = port.get();
        OutputThreadOptions options;
        options.StartThread = startThread;
        Output = std::make_unique<ZOLToutputThread>(Notice, Folder(), std::move(port), nullptr, "", options);
        (void)Output->LoadDriver("Bench_AX_1000.ini");
        Groups = std::make_unique<ControlGroups>(Mirror, Plot, Output.get());
        const auto positions = HexagonalArray(n, 0.001f);
        Mirror.Model->Actuators = n;
        Mirror.Model->ActuatorType = Circ;
        Mirror.LimitVoltage = 300;
        Plot.SetMirrorModel(Mirror.Model.get());
        Plot.SetGroupLookup(Groups.get());
        Plot.SetActuatorCount(n);
        for (int i = 0; i < n; ++i) {
            Mirror.Model->Actuator[static_cast<std::size_t>(i)].Dpad = 0.001;
            Plot.AddCirc(i, positions[static_cast<std::size_t>(i)].first,
                         positions[static_cast<std::size_t>(i)].second, 0.001f);
        }
        Groups->AllocateControlGroups();
        Groups->ResizeActuatorVoltages(n);
        std::vector<int> channels;
        for (int i = 0; i < n; ++i)
            channels.push_back(i + 1);
        Output->SetChannelMap(n, channels);
        Output->SetVoltageLimit(300);
        Groups->SetOneToOneGroups();
        Modes = std::make_unique<RunModes>(*Output, Timer, Indicators,
                                           [this](int v) { Groups->SetAllVoltages(v); });
        Modes->ShortPause = [] {};
    }

    RecordedNotices Notice;
    MirrorInfo Mirror;
    TActuatorPlot Plot;
    SimulatedParallelDriver* Port = nullptr;
    std::unique_ptr<ZOLToutputThread> Output;
    std::unique_ptr<ControlGroups> Groups;
    NoTimer Timer;
    NoIndicators Indicators;
    std::unique_ptr<RunModes> Modes;
};

// Moves the X tilt bar back and forth between 20 and 60 over a base of 100 V everywhere.
void ZernikeMove(benchmark::State& state, int n, bool withFile) {
    ShapingRig rig(n, false);
    rig.Groups->SetAllVoltages(100);
    const std::filesystem::path description =
        withFile ? Folder() / "Bench_Mirror.ini" : std::filesystem::path();
    Zernike z(
        rig.Mirror, *rig.Groups, *rig.Modes, rig.Plot, [&] { return description; }, ReadZernikeInfluenceFile);
    z.ZernikeSetButtonClick();
    if (!z.Ready())
        throw std::runtime_error("no influences");
    int shown = 0;
    int position = 20;
    for (auto _ : state) {
        z.ZernikeControlChanged(0, position, std::to_string(shown));
        shown = position;
        position = position == 20 ? 60 : 20;
    }
    // The last move's codes are at the driver: actuator 0's voltage as its channel's code.
    const int volts = rig.Groups->ActuatorVoltages()[0];
    const int expected = static_cast<int>(volts * static_cast<double>(rig.Output->Driver().CodesPerVolt));
    if (rig.Port->AXCode(0) != expected)
        state.SkipWithError(("the driver does not hold the new code: " + std::to_string(rig.Port->AXCode(0)) +
                             " for " + std::to_string(volts) + " V")
                                .c_str());
    state.counters["actuators"] = n;
}

void BM_ZernikeMove61(benchmark::State& state) {
    ZernikeMove(state, 61, false);
}
void BM_ZernikeMove1000WithPatternFile(benchmark::State& state) {
    ZernikeMove(state, BenchActuators, true);
}
BENCHMARK(BM_ZernikeMove61)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZernikeMove1000WithPatternFile)->Unit(benchmark::kMicrosecond);

// The waveform on a 7-member group after the driver choice's write-rate test: channel updates per
// second, and the measured period over 1 / frequency (the write-rate rule divides the parallel
// rate by 4.75, so periods come out shorter than asked).
void BM_WaveformSevenMembers(benchmark::State& state) {
    ShapingRig rig(61, true);
    rig.Output->StartSpeedTest();
    while (!(rig.Output->GetRequestedMode() == OutputMode::SpeedTest &&
             rig.Output->GetSpeedTestCount() == rig.Output->GetSpeedTestTarget()))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rig.Output->SetOutputMode(OutputMode::Idle);
    rig.Groups->ClearGroups();
    for (int a = 0; a < 7; ++a)
        rig.Groups->AssignToGroup(1, a);
    Generator gen(rig.Mirror, *rig.Groups, *rig.Modes, rig.Output.get());
    const float hz = static_cast<float>(state.range(0));
    gen.SetGeneratorGroup(1);
    gen.SetGeneratorVoltage(100);
    gen.SetGeneratorFrequency(hz);
    double updatesPerSecond = 0;
    double periodRatio = 0;
    for (auto _ : state) {
        const std::uint64_t ticks0 = rig.Output->GetWaveTicks();
        const std::uint64_t periods0 = rig.Output->GetPeriodCount();
        const auto t0 = std::chrono::steady_clock::now();
        gen.WaveRun();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double period = rig.Output->GetMeasuredPeriod();
        const std::uint64_t ticks = rig.Output->GetWaveTicks() - ticks0;
        const std::uint64_t periods = rig.Output->GetPeriodCount() - periods0;
        gen.WaveStop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        updatesPerSecond = static_cast<double>(ticks) * 7.0 / seconds;
        periodRatio = period * static_cast<double>(hz);
        state.counters["periods"] = static_cast<double>(periods);
    }
    state.counters["channel_updates_per_s"] = updatesPerSecond;
    state.counters["period_x_frequency"] = periodRatio;
    state.counters["write_rate"] = rig.Output->GetWriteRate();
}
BENCHMARK(BM_WaveformSevenMembers)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, Folder);
}
