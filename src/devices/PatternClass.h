// PatternClass: a pattern-set file read whole into floating-point values normalised per pattern.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class ProfileIni;

// Read-only. Understands the file version of "FileInformation": "1.0" (the default) names
// sections and keys with padded numbers (Pattern000, Voltage000), any other version with plain
// ones (Pattern0, Voltage0). The arrays and the name list are filled only when Loaded.
class PatternClass {
public:
    // Reads the file at once; the caller tests Loaded, PatternCount and VoltageCount.
    explicit PatternClass(const std::filesystem::path& path);
    // The same from a file already in memory; fileName is what FileName becomes.
    PatternClass(const ProfileIni& ini, const std::string& fileName);

    // The normalised value, or 0.0 when not Loaded or when either number is out of range.
    double GetValue(int pattern, int index) const;

    // Every pattern's name in file order, then "None".
    std::vector<std::string> PatternNames;
    std::vector<std::vector<double>> RawValues;
    // Each raw value divided by its pattern's maximum; 0.0 throughout for a pattern whose maximum
    // is 0.0 (every value zero or negative), which has no scale to divide by.
    std::vector<std::vector<double>> NormalizedValues;
    // Per pattern, the largest of 0.0 and all its raw values.
    std::vector<double> PatternMaxima;
    int PatternCount = 0;
    int VoltageCount = 0;
    bool Loaded = false;
    std::string PatternSetName;
    std::string FileName;
    // Why a file of the right type was not loaded because of its counts (empty otherwise).
    std::string LoadError;

private:
    void Read(const ProfileIni& ini, const std::string& fileName);
};
