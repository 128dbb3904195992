// BenchMirror: the 1000-actuator hexagonal mirror, device folders and main loop the benchmarks share.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class ControlGroups;
class MirrorInfo;
class TActuatorPlot;

inline constexpr int BenchActuators = 1000;

// The count cells of a hexagonal array of the given pitch closest to its centre, innermost first.
// Computed in T: each benchmark keeps the precision its positions have always had.
template <typename T> std::vector<std::pair<T, T>> HexagonalArray(int count, T pitch) {
    std::vector<std::pair<T, T>> cells;
    for (int r = -20; r <= 20; ++r)
        for (int q = -20; q <= 20; ++q)
            if (std::abs(q + r) <= 20)
                cells.emplace_back(pitch * (q + T(0.5) * r), pitch * (r * std::sqrt(T(3)) / T(2)));
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return std::hypot(a.first, a.second) < std::hypot(b.first, b.second);
    });
    cells.resize(static_cast<std::size_t>(count));
    return cells;
}

// A new folder in the temporary directory, named after the benchmark and this process.
std::filesystem::path MakeBenchFolder(const std::string& name);

// Writes Bench_AX_<channels>.ini: a parallel AX driver with that many channels, 300 V, 12 bits.
void WriteBenchDriver(const std::filesystem::path& folder, int channels);

// Runs the benchmarks the command line selects inside the application the caller made, then removes
// the folder scratchFolder returns. Returns main's exit code.
int RunBenchmarks(int& argc, char** argv, std::filesystem::path (*scratchFolder)());

// Loads the display and the group table with BenchActuators circular actuators of 1 mm pitch, as a
// mirror load leaves them (limit 300 V, every actuator in group 0).
void SetUpHexagonalMirror(MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups& groups);
