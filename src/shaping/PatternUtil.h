// PatternUtil: the main window's pattern set, its editing operations and its file load and save.
#pragma once

#include "devices/PatternFiles.h"
#include "devices/PatternInfo.h"

#include <filesystem>
#include <string>
#include <vector>

// Indices are 0-based. Every pattern holds exactly VoltageCount() voltages.
class PatternUtil {
public:
    std::string FileName = "NoPatternSetLoaded";
    std::string PatternSetName = "NoPatternSetLoaded";

    int PatternCount() const { return static_cast<int>(Patterns.size()); }
    int VoltageCount() const { return Voltages; }
    const std::vector<PatternInfo>& AllPatterns() const { return Patterns; }

    // Appends "No Pattern Name" with VoltageCount zeros; returns its index.
    int AddPattern();
    // Inserts "No Pattern Name" with VoltageCount zeros at min(position, PatternCount - 1);
    // returns that index. With no pattern, or a negative position, nothing happens and position
    // is returned.
    int InsertPattern(int position);
    // Removes the pattern at position when there is one; returns the index to select afterwards,
    // min(PatternCount - 1, position) but at least 0.
    int DeletePattern(int position);
    // Removes every pattern; VoltageCount, FileName and PatternSetName stay.
    void ClearPatterns();

    void SetPatternName(int position, const std::string& name);
    // Empty with no pattern; "Bad Pattern Number, %d" for a position out of range.
    std::string GetPatternName(int position) const;
    // n < 0 is ignored; otherwise every pattern is cut or extended (with zeros) to n voltages.
    void SetVoltageCount(int n);
    // Stored only when both indices are in range and volts >= 0.
    void SetVoltage(int pattern, int index, int volts);
    // 0 when either index is out of range.
    int GetVoltage(int pattern, int index) const;

    // Replaces the whole set from the file at path. A file that is refused leaves the set as it
    // was; the message says why.
    Result<void> LoadSet(const std::filesystem::path& path);
    // Writes the set to path. FileName changes only when the file was written; the message of a
    // failed write starts "The pattern set was not saved: ".
    Result<void> SaveSet(const std::filesystem::path& path);

private:
    std::vector<PatternInfo> Patterns;
    int Voltages = 0;
};
