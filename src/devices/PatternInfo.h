// PatternInfo: one pattern (a named list of actuator voltages) and the limits of pattern files.
#pragma once

#include <string>
#include <vector>

struct PatternInfo {
    std::string Name = "No Pattern Name";
    // One voltage per actuator number; the owner decides the length.
    std::vector<int> Voltages;
};

// Counts beyond these are refused when a file is read. No real file comes near them (a mirror
// has at most 1000 actuators), but a file may state any count, and reading one that claims two
// thousand million patterns must not try to hold them.
inline constexpr int MaxPatterns = 100000;
inline constexpr int MaxPatternVoltages = 10000;
inline constexpr long long MaxPatternValues = 10000000; // patterns x voltages
