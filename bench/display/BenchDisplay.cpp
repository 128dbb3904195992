// Benchmarks: painting the largest mirror, and the group presets on 1000 actuators.
#include "RecordedNotices.h"
#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "painting/PlotPainter.h"
#include "platform/Notices.h"
#include "platform/UsbBackend.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "shaping/ControlGroups.h"
#include "support/BenchMirror.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

constexpr int Actuators = BenchActuators;

// A device folder holding a 1024-channel AX driver, so that the output thread keeps every group.
std::filesystem::path DeviceFolder() {
    // Built once, on the first call; later calls return the same path.
    static const std::filesystem::path folder = [] {
        const auto dir = MakeBenchFolder("bench_display");
        WriteBenchDriver(dir, 1024);
        return dir;
    }();
    return folder;
}

struct MainWindowParts {
    explicit MainWindowParts(bool withOutput) {
        if (withOutput) {
            OutputThreadOptions options;
            options.StartThread = false;
            Output = std::make_unique<ZOLToutputThread>(
                Notice, DeviceFolder(), std::make_unique<SimulatedParallelDriver>(), nullptr, "", options);
            (void)Output->LoadDriver("Bench_AX_1024.ini");
        }
        Groups = std::make_unique<ControlGroups>(Mirror, Plot, Output.get());
        SetUpHexagonalMirror(Mirror, Plot, *Groups);
    }

    // The order of the members matters: Mirror is constructed with Notice, and Groups, declared
    // last, is destroyed before the objects it was given.
    RecordedNotices Notice;
    MirrorInfo Mirror{Notice, DeviceFolder()};
    TActuatorPlot Plot;
    std::unique_ptr<ZOLToutputThread> Output;
    std::unique_ptr<ControlGroups> Groups;
};

void BM_DrawPlot1000(benchmark::State& state) {
    MainWindowParts parts(false);
    parts.Groups->SetOneToOneGroups();
    // Voltages cycle through 0 to 299 in steps of 7 (channel 42 gets 294, channel 43 gets 1), so
    // neighbours differ and all stay below the full scale of 300.
    for (int i = 0; i < Actuators; ++i)
        parts.Groups->SetChannelVoltage(i, (i * 7) % 300);
    parts.Groups->ApplyVoltages();
    parts.Plot.FullScale = 300.0f;
    parts.Plot.ColourByGroup = state.range(0) != 0;
    QImage box(435, 459, QImage::Format_RGB32);
    PlotPainter painter(parts.Plot);
    for (auto _ : state) {
        painter.DrawPlot(box);
        // constBits gives read access without detaching the image; bits could add a deep copy to
        // the measured time.
        benchmark::DoNotOptimize(box.constBits());
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawPlot1000)->ArgName("ColourByGroup")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Nothing is reset between passes, so from the second one on the ring preset is applied over its
// own result.
void BM_SetRingGroups1000(benchmark::State& state) {
    MainWindowParts parts(state.range(0) != 0);
    for (auto _ : state)
        parts.Groups->SetRingGroups();
}
BENCHMARK(BM_SetRingGroups1000)->ArgName("WithOutputThread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SetOneToOneGroups1000(benchmark::State& state) {
    MainWindowParts parts(state.range(0) != 0);
    for (auto _ : state) {
        // Clearing is kept out of the timing. Without it, later passes would start from groups
        // that are already one to one.
        state.PauseTiming();
        parts.Groups->ClearGroups(); // from the layout a mirror load starts with
        state.ResumeTiming();
        parts.Groups->SetOneToOneGroups();
    }
}
BENCHMARK(BM_SetOneToOneGroups1000)
    ->ArgName("WithOutputThread")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before the QGuiApplication, which picks its platform plugin on construction;
    // offscreen lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RunBenchmarks(argc, argv, DeviceFolder);
}
