// BenchWindowParts: the main window's core objects with the benchmarks' mirror on a simulated driver.
#pragma once

#include "RecordedNotices.h"
#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "shaping/ControlGroups.h"

#include <filesystem>
#include <memory>

// The 1000-actuator hexagonal mirror loaded with a one-to-one map onto "Bench_AX_1000.ini" of
// deviceFolder (WriteBenchDriver), one-to-one groups, and a 300 V limit. The output thread is not
// started: voltages are written on the calling thread, as the main window writes them.
struct BenchWindowParts {
    explicit BenchWindowParts(const std::filesystem::path& deviceFolder);

    RecordedNotices Notice;
    MirrorInfo Mirror;
    TActuatorPlot Plot;
    SimulatedParallelDriver* Port = nullptr;
    std::unique_ptr<ZOLToutputThread> Output;
    std::unique_ptr<ControlGroups> Groups;
};
