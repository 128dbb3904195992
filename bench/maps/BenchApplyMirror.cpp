// Benchmark: applying a 1000-actuator mirror with its display slotFile and actuator map, then painting it.
#include "RecordedNotices.h"
#include "app/MirrorLoader.h"
#include "devices/MirrorCtrl.h"
#include "devices/ZOLTdriverInfo.h"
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

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

constexpr int Actuators = BenchActuators;
constexpr int Channels = 1024;
constexpr double Pitch = 0.001;

// A device folder with a 1024-channel AX driver, a 1000-actuator hexagonal mirror written the
// way the demo files are (every key of every actuator), its display-slot file (numbered from
// the outside in) and an actuator map with the 24 spare channels as extra channels.
std::filesystem::path DeviceFolder() {
    static const std::filesystem::path folder = [] {
        const auto dir = MakeBenchFolder("bench_apply_mirror");
        std::ofstream(dir / "No_Driver.ini")
            << "[General]\nFileType=Driver Info\nDeviceName=No Driver\n"
               "MapPrefix=None\n[Driver Info]\nInterfaceType=None\n"
               "AddressMode=None\nChannelCount=0\nMaxVoltage=300\nMaxDigitalValue=0\n";
        WriteBenchDriver(dir, Channels);
        const auto cells = HexagonalArray(Actuators, Pitch);
        const double reach = std::hypot(cells.back().first, cells.back().second);
        std::ofstream mirror(dir / "Hex_1000.ini", std::ios::binary);
        mirror << "[General]\r\nFileType=Mirror Info\r\nDeviceName=Membrane mirror, 1000 ch hexagonal\r\n"
                  "MapPrefix=H1000\r\n\r\n[DM "
                  "Model]\r\nLimitVoltage=250\r\nMirrorWidth=0.06\r\nActuators=1000\r\n"
               << "Diameter_m=" << 2.0 * reach + 2.0 * Pitch << "\r\n"
               << "Thickness_m=1e-06\r\nSeparation_m=7e-05\r\nStress_Pa=1e+08\r\nYoungs_Pa=2.5e+11\r\n"
               << "Poissons=0.27\r\nDensity_kg_m3=3100\r\nSquare=0\r\nActuatorType_circ_rect_ring=0\r\n";
        char line[512];
        for (int i = 0; i < Actuators; ++i) {
            const auto [x, y] = cells[static_cast<std::size_t>(i)];
            std::snprintf(line, sizeof line,
                          "\r\n[Actuators%03d]\r\nX=%.7g\r\nY=%.7g\r\nRinner=0\r\nRouter=0\r\nDpad_m=%.7g\r\n"
                          "Dcontact_m=0.0003\r\nDpadY_m=%.7g\r\nDcontactY_m=0.0003\r\nVoltage=0\r\n"
                          "InterstitialDiameter=%.7g\r\n",
                          i, x, y, Pitch * 1.1, Pitch * 1.1, Pitch * 1.1);
            mirror << line;
        }
        std::ofstream slotFile(dir / "DMmap_H1000.dat", std::ios::binary);
        for (int i = 0; i < Actuators; ++i)
            slotFile << i + 1 << ' ' << Actuators - 1 - i << "\r\n";
        std::ofstream map(dir / "ActMapH1000-B.dat", std::ios::binary);
        for (int i = 0; i < Channels; ++i)
            map << i + 1 << ' ' << Channels - i << "\r\n";
        return dir;
    }();
    return folder;
}

// The main window's objects, with the driver already chosen.
struct Window {
    Window() {
        OutputThreadOptions options;
        options.StartThread = false;
        Output = std::make_unique<ZOLToutputThread>(
            Notice, DeviceFolder(), std::make_unique<SimulatedParallelDriver>(), nullptr, "", options);
        (void)Output->LoadDriver("Bench_AX_1024.ini");
        (void)Driver.Load("Bench_AX_1024.ini");
        Groups = std::make_unique<ControlGroups>(Mirror, Plot, Output.get());
        Plot.SetGroupLookup(Groups.get());
        Loader =
            std::make_unique<MirrorLoader>(Mirror, Driver, Plot, *Groups, *Output, Notice, DeviceFolder());
        // The folder has no mirror placeholder; only what the loads report counts.
        Notice.Clear();
    }

    RecordedNotices Notice;
    MirrorCtrl Mirror{Notice, DeviceFolder()};
    ZOLTdriverInfo Driver{Notice, DeviceFolder()};
    TActuatorPlot Plot;
    std::unique_ptr<ZOLToutputThread> Output;
    std::unique_ptr<ControlGroups> Groups;
    std::unique_ptr<MirrorLoader> Loader;
};

// From the double click to the repainted main display: the mirror file applied (description,
// groups, display slotFile, map) and the actuator field drawn in the main window's 435 x 459 box.
void BM_ApplyMirror1000(benchmark::State& state) {
    Window window;
    QImage box(435, 459, QImage::Format_RGB32);
    PlotPainter painter(window.Plot);
    const bool paint = state.range(0) != 0;
    for (auto _ : state) {
        window.Loader->LoadMirrorFile("Hex_1000.ini");
        if (paint)
            painter.DrawPlot(box);
        benchmark::DoNotOptimize(box.constBits());
    }
    if (window.Plot.ShapeCount() != Actuators || window.Loader->ExtraChannelCount() != Channels - Actuators ||
        !window.Notice.Entries.empty())
        state.SkipWithError("the mirror was not applied as expected");
}
BENCHMARK(BM_ApplyMirror1000)->ArgName("Paint")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The actuator map alone (1024 pairs), as a driver change reloads it.
void BM_LoadActuatorMap1024(benchmark::State& state) {
    Window window;
    window.Loader->LoadMirrorFile("Hex_1000.ini");
    for (auto _ : state)
        window.Loader->LoadActuatorMap(ActuatorMapSource::Automatic);
}
BENCHMARK(BM_LoadActuatorMap1024)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RunBenchmarks(argc, argv, DeviceFolder);
}
