// HardwareSettings: reading ZOLT.ini.
#include "platform/HardwareSettings.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/Notices.h"
#include "platform/ProfileIni.h"

namespace {
constexpr const char* PortSection = "Parallel Port";
constexpr const char* UsbSection = "USB";
constexpr int MaxWriteDelayNs = 1000000;

std::string_view TrimView(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}
} // namespace

std::string HardwareSettings::StripComment(std::string_view value) {
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] == ';' && std::isspace(static_cast<unsigned char>(value[i - 1]))) {
            value = value.substr(0, i);
            break;
        }
    }
    value = TrimView(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

bool HardwareSettings::ParseUsbId(std::string_view text, std::uint16_t& id) {
    text = TrimView(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
        return false;
    id = static_cast<std::uint16_t>(value);
    return true;
}

const char* HardwareSettings::PortKindName(PortKind kind) {
    switch (kind) {
    case PortKind::Ppdev:
        return "ppdev";
    case PortKind::Direct:
        return "direct";
    case PortKind::Simulated:
        return "simulated";
    }
    return "ppdev";
}

const char* HardwareSettings::UsbKindName(UsbKind kind) {
    return kind == UsbKind::Simulated ? "simulated" : "libusb";
}

HardwareSettings HardwareSettings::Load(const std::filesystem::path& file, Notices& notices) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return HardwareSettings{};
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        notices.Inform(file.string() + ": cannot be read; the real hardware backends apply");
        return HardwareSettings{};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return FromText(text.str(), notices, file);
}

HardwareSettings HardwareSettings::FromText(std::string_view text, Notices& notices,
                                            const std::filesystem::path& source) {
    HardwareSettings settings;
    settings.SourceFile = source;
    const ProfileIni ini = ProfileIni::FromText(text);
    const std::string where = source.string();
    auto value = [&](const char* section, const char* key) -> std::optional<std::string> {
        if (!ini.HasKey(section, key))
            return std::nullopt;
        return StripComment(ini.ReadString(section, key, ""));
    };
    auto complain = [&](const char* section, const char* key, const std::string& given,
                        const std::string& rule, const std::string& kept) {
        notices.Inform(where + ": [" + section + "] " + key + "=\"" + given + "\" " + rule + "; using " +
                       kept);
    };

    if (auto backend = value(PortSection, "Backend")) {
        const std::string name = Lower(*backend);
        if (name == "ppdev")
            settings.PortBackend = PortKind::Ppdev;
        else if (name == "direct")
            settings.PortBackend = PortKind::Direct;
        else if (name == "simulated")
            settings.PortBackend = PortKind::Simulated;
        else
            complain(PortSection, "Backend", *backend, "is not ppdev, direct or simulated", "ppdev");
    }
    if (auto device = value(PortSection, "Device")) {
        if (device->empty())
            complain(PortSection, "Device", *device, "names no device", settings.PortDevice);
        else
            settings.PortDevice = *device;
    }
    if (auto delay = value(PortSection, "SimulatedWriteDelayNs")) {
        std::optional<int> ns = ProfileIni::ParseInteger(*delay);
        if (ns && *ns >= 0 && *ns <= MaxWriteDelayNs)
            settings.SimulatedWriteDelayNs = *ns;
        else
            complain(PortSection, "SimulatedWriteDelayNs", *delay,
                     "is not a whole number of nanoseconds from 0 to " + std::to_string(MaxWriteDelayNs),
                     "0");
    }

    if (auto backend = value(UsbSection, "Backend")) {
        const std::string name = Lower(*backend);
        if (name == "libusb")
            settings.UsbBackend = UsbKind::Libusb;
        else if (name == "simulated")
            settings.UsbBackend = UsbKind::Simulated;
        else
            complain(UsbSection, "Backend", *backend, "is not libusb or simulated", "libusb");
    }
    auto readId = [&](const char* key, std::uint16_t& id) {
        if (auto text = value(UsbSection, key)) {
            if (!ParseUsbId(*text, id)) {
                char kept[8];
                std::snprintf(kept, sizeof kept, "0x%04X", id);
                complain(UsbSection, key, *text, "is not a USB ID (0x0000 to 0xFFFF)", kept);
            }
        }
    };
    readId("VendorID", settings.VendorID);
    readId("ProductID", settings.ProductID);
    if (auto maker = value(UsbSection, "MakerName")) {
        settings.MakerName = *maker;
        // The driver is recognised by ten characters: a shorter name only matches a manufacturer
        // string of that very length, a longer one is compared on its first ten.
        if (maker->size() != 10)
            notices.Inform(where + ": [USB] MakerName=\"" + *maker + "\" has " +
                           std::to_string(maker->size()) +
                           " characters; the driver's manufacturer name is compared on its first 10");
    }
    return settings;
}
