// PanxSettings: panx.ini, the file that names the firmware and configuration files and the kit.
#include "PanxSettings.h"

#include "PanxFile.h"

#include <algorithm>
#include <cstdlib>

// The first regular file wins and files are not merged. HOME is looked at only when
// XDG_CONFIG_HOME is unset or empty: with it set to /a, the candidates are /a/panx/panx.ini and
// then /etc/panx/panx.ini.
std::optional<std::filesystem::path> PanxSettings::FindFile() {
    std::vector<std::filesystem::path> candidates;
    const char* xdg = secure_getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
        candidates.emplace_back(std::filesystem::path(xdg) / "panx" / "panx.ini");
    } else if (const char* home = secure_getenv("HOME"); home && *home) {
        candidates.emplace_back(std::filesystem::path(home) / ".config" / "panx" / "panx.ini");
    }
    candidates.emplace_back("/etc/panx/panx.ini");
    for (const auto& path : candidates) {
        // With an error code the check does not throw; a path that cannot be examined is passed
        // over.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return std::nullopt;
}

// A missing or unreadable file is no failure here: the settings are then empty and the defaults
// apply. The trouble shows when Path finds no key.
PanxSettings PanxSettings::Load() {
    const auto path = FindFile();
    if (!path)
        return FromIni(ProfileIni());
    std::string error;
    const auto bytes = PanxFile::Read(path->string(), error);
    PanxSettings settings = FromIni(bytes ? ProfileIni::FromText(std::string_view(
                                                reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                                          : ProfileIni());
    // Path puts this text in its "is not set" message, so the user learns which file was consulted
    // or why it could not be read.
    settings.Source = bytes ? "in " + path->string() : path->string() + " cannot be read: " + error;
    return settings;
}

PanxSettings PanxSettings::FromIni(ProfileIni ini) {
    PanxSettings settings;
    settings.File = std::move(ini);
    return settings;
}

std::optional<std::string> PanxSettings::Path(std::string_view valueName, std::string* problem) const {
    const std::string name = "[Paths] \"" + std::string(valueName) + "\"";
    // Tells a missing key from one set to nothing, which ReadString's empty default could not.
    if (!File.HasKey("Paths", valueName)) {
        if (problem)
            *problem = name + " is not set (" + Source + ")";
        return std::nullopt;
    }
    std::string value = File.ReadString("Paths", valueName, "");
    // The extra byte counts a terminating NUL: were the limit 100, 99 characters would pass and
    // 100 be refused.
    if (value.size() + 1 > MaxValueBytes) {
        if (problem)
            *problem = name + " is " + std::to_string(value.size()) +
                       " characters long; file paths are limited to " + std::to_string(MaxValueBytes - 1);
        return std::nullopt;
    }
    return value;
}

std::string PanxSettings::Backend() const {
    return File.ReadString("Kit", "Backend", "libusb");
}

// A negative value counts as 0, so -5 means no wait.
int PanxSettings::AttachTimeoutMs() const {
    const int value = File.ReadInteger("Kit", "AttachTimeoutMs", 10000);
    return value < 0 ? 0 : value;
}

int PanxSettings::SettleMs() const {
    const int value = File.ReadInteger("Kit", "SettleMs", 500);
    return value < 0 ? 0 : value;
}

// The floor of 1 matters because libusb takes 0 as no time limit. It is applied before the cast,
// which would turn -1 into 4294967295 ms, about 49 days.
uint32_t PanxSettings::TransferTimeoutMs() const {
    return static_cast<uint32_t>(std::max(1, File.ReadInteger("Kit", "TransferTimeoutMs", 3000)));
}

uint32_t PanxSettings::LongTransferTimeoutMs() const {
    return static_cast<uint32_t>(std::max(1, File.ReadInteger("Kit", "LongTransferTimeoutMs", 30000)));
}
