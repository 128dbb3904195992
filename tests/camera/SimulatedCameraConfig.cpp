// SimulatedCameraConfig: a panx.ini in a temporary XDG_CONFIG_HOME that selects the simulated camera.
#include "SimulatedCameraConfig.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

SimulatedCameraConfig::SimulatedCameraConfig() {
    static int counter = 0;
    Dir = std::filesystem::temp_directory_path() /
          ("zc" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir / "panx");
    const std::filesystem::path sim = std::filesystem::path(ZOLT_SOURCE_DIR) / "camera" / "sim";
    std::filesystem::copy_file(sim / "orvanta-sim.hex", Dir / "orvanta-sim.hex");
    std::filesystem::copy_file(sim / "fc.cfg", Dir / "fc.cfg");
    ::setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
    Write();
}

SimulatedCameraConfig::~SimulatedCameraConfig() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
}

void SimulatedCameraConfig::Write(const std::string& simulator, const std::string& bench,
                                  const std::string& paths) {
    std::ofstream ini(Dir / "panx" / "panx.ini", std::ios::trunc);
    ini << "[Kit]\nBackend=simulated\nSettleMs=0\nAttachTimeoutMs=300\n"
        << "[Paths]\n"
        << paths << "HEX File=" << (Dir / "orvanta-sim.hex").string()
        << "\nFC File=" << (Dir / "fc.cfg").string() << "\n[Simulator]\n"
        << simulator << "Replug=1\n"
        << "[Bench]\n"
        << bench << "File=" << (Dir / "no-bench").string() << "\n";
}
