// SurfacePattern: the pattern keys through ProfileIni.
#include "surface/SurfacePattern.h"

#include "platform/ProfileIni.h"

#include <cstdio>

// Lays out voltage patterns as numbered sections of a profile file. A file already at the path is
// loaded first and updated in memory, and one Save at the end puts the result on disk. The first
// pattern sets the voltage count for the whole set, and a single pattern takes the same path as a
// set of one.
std::optional<std::string> WritePatternSet(const std::filesystem::path& path, const std::string& setName,
                                           std::span<const NamedPattern> patterns) {
    std::error_code ec;
    ProfileIni file;
    if (std::filesystem::exists(path, ec)) {
        std::optional<ProfileIni> existing = ProfileIni::Load(path);
        // Stopping here keeps an existing file that cannot be read from being replaced by a fresh
        // one.
        if (!existing)
            return "Could not read the pattern file \"" + path.string() + "\".";
        file = std::move(*existing);
    }
    const std::size_t count = patterns.empty() ? 0 : patterns[0].Volts.size();
    file.WriteString("General", "FileType", "Actuator Pattern Set");
    file.WriteString("General", "PatternSetName", setName);
    file.WriteInteger("General", "PatternCount", static_cast<int>(patterns.size()));
    file.WriteInteger("General", "VoltageCount", static_cast<int>(count));
    char section[32];
    char key[32];
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        // The number is padded to three digits and counts from zero: p = 7 gives Pattern007.
        std::snprintf(section, sizeof section, "Pattern%03zu", p);
        file.WriteString(section, "PatternName", patterns[p].Name);
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(key, sizeof key, "Voltage%03zu", i);
            // A pattern shorter than the first is filled up with 0, and a longer one is cut to
            // count.
            file.WriteInteger(section, key, i < patterns[p].Volts.size() ? patterns[p].Volts[i] : 0);
        }
    }
    std::string error;
    if (!file.Save(path, &error))
        return "Could not write the pattern file \"" + path.string() + "\": " + error;
    return std::nullopt;
}

std::optional<std::string> WriteSinglePattern(const std::filesystem::path& path, const std::string& name,
                                              std::span<const int> volts) {
    const NamedPattern pattern{name, {volts.begin(), volts.end()}};
    return WritePatternSet(path, "No Set Name", {&pattern, 1});
}
