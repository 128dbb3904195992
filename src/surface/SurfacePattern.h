// SurfacePattern: voltages found for a surface written as a single pattern of a pattern-set file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

// Writes the one-pattern layout of an "Actuator Pattern Set" file: General/FileType,
// PatternSetName "No Set Name", PatternCount 1, VoltageCount, then Pattern000/PatternName and
// Voltage000... With the profile writer: an existing file keeps the keys this does not name, and
// is replaced whole or not at all. Returns why the file could not be written, or nothing.
std::optional<std::string> WriteSinglePattern(const std::filesystem::path& path, const std::string& name,
                                              std::span<const int> volts);
