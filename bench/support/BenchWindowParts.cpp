// BenchWindowParts: loading the benchmarks' mirror, driver, map and groups.
#include "support/BenchWindowParts.h"

#include "support/BenchMirror.h"

#include <vector>

BenchWindowParts::BenchWindowParts(const std::filesystem::path& deviceFolder) : Mirror(Notice, deviceFolder) {
    auto port = std::make_unique<SimulatedParallelDriver>();
    Port = port.get();
    OutputThreadOptions options;
    options.StartThread = false;
    Output = std::make_unique<ZOLToutputThread>(Notice, deviceFolder, std::move(port), nullptr, "", options);
    (void)Output->LoadDriver("Bench_AX_1000.ini");
    Groups = std::make_unique<ControlGroups>(Mirror, Plot, Output.get());
    SetUpHexagonalMirror(Mirror, Plot, *Groups);
    Plot.FullScale = 300.0f;
    std::vector<int> channels;
    for (int i = 0; i < BenchActuators; ++i)
        channels.push_back(i + 1);
    Output->SetChannelMap(BenchActuators, channels);
    Output->SetVoltageLimit(300);
    Groups->SetOneToOneGroups();
}
