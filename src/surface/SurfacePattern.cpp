// SurfacePattern: the pattern keys through ProfileIni.
#include "surface/SurfacePattern.h"

#include "platform/ProfileIni.h"

#include <cstdio>

std::optional<std::string> WriteSinglePattern(const std::filesystem::path& path, const std::string& name,
                                              std::span<const int> volts) {
    std::error_code ec;
    ProfileIni file;
    if (std::filesystem::exists(path, ec)) {
        std::optional<ProfileIni> existing = ProfileIni::Load(path);
        if (!existing)
            return "Could not read the pattern file \"" + path.string() + "\".";
        file = std::move(*existing);
    }
    file.WriteString("General", "FileType", "Actuator Pattern Set");
    file.WriteString("General", "PatternSetName", "No Set Name");
    file.WriteInteger("General", "PatternCount", 1);
    file.WriteInteger("General", "VoltageCount", static_cast<int>(volts.size()));
    file.WriteString("Pattern000", "PatternName", name);
    char key[32];
    for (std::size_t i = 0; i < volts.size(); ++i) {
        std::snprintf(key, sizeof key, "Voltage%03zu", i);
        file.WriteInteger("Pattern000", key, volts[i]);
    }
    std::string error;
    if (!file.Save(path, &error))
        return "Could not write the pattern file \"" + path.string() + "\": " + error;
    return std::nullopt;
}
