// BenchMirror: building the benchmarks' mirror and device folders.
#include "support/BenchMirror.h"

#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"
#include "shaping/ControlGroups.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>

// Builds the scratch folder, driver description and hexagonal mirror the benchmarks work on, and
// runs them. A benchmark's folder function calls the first two once and keeps the path;
// RunBenchmarks calls that same function at the end to learn what to delete. The process id in the
// name keeps simultaneous runs apart.
std::filesystem::path MakeBenchFolder(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

void WriteBenchDriver(const std::filesystem::path& folder, int channels) {
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // driver load reads it.
    std::ofstream(folder / ("Bench_AX_" + std::to_string(channels) + ".ini"))
        << "[General]\nFileType=Driver Info\nDeviceName=Bench\n"
           "MapPrefix=B\n[Driver Info]\nInterfaceType=Parallel\n"
           "AddressMode=AX\nChannelCount="
        << channels << "\nMaxVoltage=300\nMaxDigitalValue=4095\n";
}

void SetUpHexagonalMirror(MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups& groups) {
    constexpr float pitch = 0.001f;
    const auto positions = HexagonalArray(BenchActuators, pitch);
    mirror.Model->Actuators = BenchActuators;
    mirror.Model->ActuatorType = Circ;
    // Positions are sorted innermost first, so back() is the farthest centre; the added 2 mm
    // leaves one pitch beyond it on either side.
    mirror.Model->Diameter = 2.0 * std::hypot(positions.back().first, positions.back().second) + 2.0 * pitch;
    mirror.LimitVoltage = 300;
    plot.SetMirrorModel(mirror.Model.get());
    plot.SetGroupLookup(&groups);
    plot.SetActuatorCount(BenchActuators);
    for (int i = 0; i < BenchActuators; ++i) {
        const auto [x, y] = positions[static_cast<std::size_t>(i)];
        mirror.Model->Actuator[static_cast<std::size_t>(i)].Dpad = pitch;
        plot.AddCirc(i, x, y, pitch);
    }
    groups.AllocateControlGroups();
    groups.ResizeActuatorVoltages(BenchActuators);
}

int RunBenchmarks(int& argc, char** argv, std::filesystem::path (*scratchFolder)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If no selected benchmark asked for the folder, this call creates it just before the removal.
    std::filesystem::remove_all(scratchFolder());
    return 0;
}
