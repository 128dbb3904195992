// PatternClass: reading, versioned section names and per-pattern normalisation.
#include "devices/PatternClass.h"

#include "devices/PatternFiles.h"
#include "platform/ProfileIni.h"

// Loads a pattern-set file into raw and normalised arrays in one go at construction, after which
// GetValue only looks values up. Both constructors feed Read; a file that cannot be read becomes
// an empty ProfileIni, which has no FileType and so leaves Loaded false. Read checks type and
// counts before it sizes the arrays, then handles each pattern in turn: name, raw values, maximum,
// scaled values.
PatternClass::PatternClass(const std::filesystem::path& path) {
    Read(ProfileIni::Load(path).value_or(ProfileIni()), path.string());
}

PatternClass::PatternClass(const ProfileIni& ini, const std::string& fileName) {
    Read(ini, fileName);
}

void PatternClass::Read(const ProfileIni& ini, const std::string& fileName) {
    if (ini.ReadString("General", "FileType", "") != PatternSetFileType)
        return;
    Loaded = true;
    FileName = fileName;
    PatternSetName = ini.ReadString("General", "PatternSetName", "");
    PatternCount = ini.ReadInteger("General", "PatternCount", 0);
    VoltageCount = ini.ReadInteger("General", "VoltageCount", 0);
    const bool padded = ini.ReadString("FileInformation", "FileVersion", "1.0") == "1.0";
    if (PatternCount < 1 || VoltageCount < 1) {
        Loaded = false;
        return;
    }
    if (const Result<void> counts = CheckPatternCounts(fileName, PatternCount, VoltageCount); !counts) {
        LoadError = counts.Error();
        Loaded = false;
        return;
    }
    auto name = [padded](const char* word, int number) {
        return padded ? PaddedName(word, number) : word + std::to_string(number);
    };
    const auto patterns = static_cast<size_t>(PatternCount);
    const auto voltages = static_cast<size_t>(VoltageCount);
    PatternNames.reserve(patterns + 1);
    RawValues.assign(patterns, std::vector<double>(voltages, 0.0));
    NormalizedValues.assign(patterns, std::vector<double>(voltages, 0.0));
    PatternMaxima.assign(patterns, 0.0);
    for (size_t p = 0; p < patterns; ++p) {
        const std::string section = name("Pattern", static_cast<int>(p));
        PatternNames.push_back(ini.ReadString(section, "PatternName", section));
        if (!ini.HasSection(section))
            continue;
        double& maximum = PatternMaxima[p];
        for (size_t v = 0; v < voltages; ++v) {
            const double value = ini.ReadFloat(section, name("Voltage", static_cast<int>(v)), 0.0);
            RawValues[p][v] = value;
            if (value > maximum)
                maximum = value;
        }
        if (maximum > 0.0)
            for (size_t v = 0; v < voltages; ++v)
                NormalizedValues[p][v] = RawValues[p][v] / maximum;
    }
    PatternNames.push_back("None");
}

double PatternClass::GetValue(int pattern, int index) const {
    if (!Loaded || pattern < 0 || pattern >= PatternCount || index < 0 || index >= VoltageCount)
        return 0.0;
    return NormalizedValues[static_cast<size_t>(pattern)][static_cast<size_t>(index)];
}
