// Benchmarks: painting the largest mirror, and the group presets on 1000 actuators.
#include "devices/MirrorInfo.h"
#include "display/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "platform/Notices.h"
#include "platform/SimulatedParallelDriver.h"
#include "platform/UsbBackend.h"
#include "shaping/ControlGroups.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int Actuators = 1000;
constexpr float Pitch = 0.001f;

// The 1000 positions of a hexagonal array closest to its centre, innermost first.
std::vector<std::pair<float, float>> HexagonalArray()
{
    std::vector<std::pair<float, float>> positions;
    for (int r = -20; r <= 20; ++r)
        for (int q = -20; q <= 20; ++q)
            if (std::abs(q + r) <= 20)
                positions.emplace_back(Pitch * (q + 0.5f * r), Pitch * (r * std::sqrt(3.0f) / 2.0f));
    std::stable_sort(positions.begin(), positions.end(), [](const auto& a, const auto& b) {
        return std::hypot(a.first, a.second) < std::hypot(b.first, b.second);
    });
    positions.resize(Actuators);
    return positions;
}

// A device folder holding a 1024-channel AX driver, so that the output thread keeps every group.
std::filesystem::path DeviceFolder()
{
    static const std::filesystem::path folder = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("bench_display_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "Bench_AX_1024.ini") << "[General]\nFileType=Driver Info\nDeviceName=Bench\n"
                                                    "MapPrefix=B\n[Driver Info]\nInterfaceType=Parallel\n"
                                                    "AddressMode=AX\nChannelCount=1024\nMaxVoltage=300\n"
                                                    "MaxDigitalValue=4095\n";
        return dir;
    }();
    return folder;
}

struct MainWindowParts {
    explicit MainWindowParts(bool withOutput)
    {
        if (withOutput) {
            OutputThreadOptions options;
            options.StartThread = false;
            Output = std::make_unique<ZOLToutputThread>(Notice, DeviceFolder(), std::make_unique<SimulatedParallelDriver>(),
                                                        nullptr, "", options);
            Output->LoadDriver("Bench_AX_1024.ini");
        }
        Groups = std::make_unique<ControlGroups>(Mirror, Plot, Output.get());
        const auto positions = HexagonalArray();
        Mirror.Model->Actuators = Actuators;
        Mirror.Model->ActuatorType = Circ;
        Mirror.Model->Diameter = 2.0 * std::hypot(positions.back().first, positions.back().second) + 2.0 * Pitch;
        Mirror.LimitVoltage = 300;
        Plot.SetMirrorModel(Mirror.Model.get());
        Plot.SetGroupLookup(Groups.get());
        Plot.SetActuatorCount(Actuators);
        for (int i = 0; i < Actuators; ++i) {
            Mirror.Model->Actuator[static_cast<std::size_t>(i)].Dpad = Pitch;
            Plot.AddCirc(i, positions[static_cast<std::size_t>(i)].first, positions[static_cast<std::size_t>(i)].second,
                         Pitch);
        }
        Groups->AllocateControlGroups();
        Groups->ResizeActuatorVoltages(Actuators);
    }

    RecordedNotices Notice;
    MirrorInfo Mirror{Notice, DeviceFolder()};
    TActuatorPlot Plot;
    std::unique_ptr<ZOLToutputThread> Output;
    std::unique_ptr<ControlGroups> Groups;
};

void BM_DrawPlot1000(benchmark::State& state)
{
    MainWindowParts parts(false);
    parts.Groups->SetOneToOneGroups();
    for (int i = 0; i < Actuators; ++i)
        parts.Groups->SetChannelVoltage(i, (i * 7) % 300);
    parts.Groups->ApplyVoltages();
    parts.Plot.FullScale = 300.0f;
    parts.Plot.ColourByGroup = state.range(0) != 0;
    QImage box(435, 459, QImage::Format_RGB32);
    for (auto _ : state) {
        parts.Plot.DrawPlot(box);
        benchmark::DoNotOptimize(box.constBits());
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawPlot1000)->ArgName("ColourByGroup")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SetRingGroups1000(benchmark::State& state)
{
    MainWindowParts parts(state.range(0) != 0);
    for (auto _ : state)
        parts.Groups->SetRingGroups();
}
BENCHMARK(BM_SetRingGroups1000)->ArgName("WithOutputThread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SetOneToOneGroups1000(benchmark::State& state)
{
    MainWindowParts parts(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        parts.Groups->ClearGroups(); // from the layout a mirror load starts with
        state.ResumeTiming();
        parts.Groups->SetOneToOneGroups();
    }
}
BENCHMARK(BM_SetOneToOneGroups1000)->ArgName("WithOutputThread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(DeviceFolder());
    return 0;
}
