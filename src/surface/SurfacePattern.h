// SurfacePattern: voltages found for surfaces written in the pattern-set file layout.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct NamedPattern {
    std::string Name;
    std::vector<int> Volts; // by actuator number
};

// Writes an "Actuator Pattern Set" file: General/FileType, PatternSetName, PatternCount,
// VoltageCount (the first pattern's length), then per pattern p section Pattern%03d with
// PatternName and Voltage000... With the profile writer: an existing file keeps the keys this does
// not name, and is replaced whole or not at all. Returns why it could not be written, or nothing.
std::optional<std::string> WritePatternSet(const std::filesystem::path& path, const std::string& setName,
                                           std::span<const NamedPattern> patterns);

// One pattern, as a single pattern is saved: set name "No Set Name".
std::optional<std::string> WriteSinglePattern(const std::filesystem::path& path, const std::string& name,
                                              std::span<const int> volts);
