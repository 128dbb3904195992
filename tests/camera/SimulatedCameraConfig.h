// SimulatedCameraConfig: a panx.ini in a temporary XDG_CONFIG_HOME that selects the simulated camera.
#pragma once

#include <filesystem>
#include <string>

// Copies the simulated device's firmware and frame-capture configuration into a short temporary
// folder (panx.ini paths hold at most 79 characters), points XDG_CONFIG_HOME there and writes
// panx.ini: [Kit] Backend=simulated, [Paths] HEX File and FC File, [Simulator] Replug=1 (so a test
// that unplugs the device leaves it plugged in for the next open) and a bench file of its own that
// no zolt publishes. Extra lines go first in their section, so they win over these.
class SimulatedCameraConfig {
public:
    SimulatedCameraConfig();
    ~SimulatedCameraConfig();
    SimulatedCameraConfig(const SimulatedCameraConfig&) = delete;
    SimulatedCameraConfig& operator=(const SimulatedCameraConfig&) = delete;

    // Rewrites panx.ini; each argument holds whole lines "Key=Value\n" for that section.
    void Write(const std::string& simulator = "", const std::string& bench = "",
               const std::string& paths = "");
    const std::filesystem::path& Folder() const { return Dir; }

private:
    std::filesystem::path Dir;
};
