// PanxSettings: panx.ini, the file that names the firmware and configuration files and the kit.
#pragma once

#include "platform/ProfileIni.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Read afresh by every call that needs it, so a changed file applies without reloading the library.
class PanxSettings {
public:
    // $XDG_CONFIG_HOME/panx/panx.ini (default ~/.config/panx/panx.ini), then /etc/panx/panx.ini;
    // the first that exists. Without either, or when the file cannot be read (see PanxFile),
    // every value is missing and the defaults apply. The environment is not trusted in a
    // set-user-ID or set-group-ID process (secure_getenv): only /etc/panx applies there.
    static PanxSettings Load();
    static PanxSettings FromIni(ProfileIni ini);
    static std::optional<std::filesystem::path> FindFile();

    // A value of [Paths]. Values were limited to 80 bytes with their terminator, so a value of 80
    // characters or more counts as unreadable, like a missing one; problem (when given) then says
    // which value and why.
    std::optional<std::string> Path(std::string_view valueName, std::string* problem = nullptr) const;

    // [Kit] Backend: "libusb" (default) or "simulated".
    std::string Backend() const;
    // [Kit] AttachTimeoutMs: how long an open waits for the device to attach (default 10000).
    int AttachTimeoutMs() const;
    // [Kit] SettleMs: the pauses around the firmware download (default 500).
    int SettleMs() const;
    // [Kit] TransferTimeoutMs: the time-out of every transfer (default 3000) except the long
    // region-of-interest reads, which take [Kit] LongTransferTimeoutMs (default 30000). Both are at
    // least 1 ms, as 0 would mean "wait for ever" to libusb.
    uint32_t TransferTimeoutMs() const;
    uint32_t LongTransferTimeoutMs() const;

    const ProfileIni& Ini() const { return File; }

    static constexpr size_t MaxValueBytes = 80;

private:
    ProfileIni File;
    std::string Source = "no panx.ini found"; // where the values came from, for texts
};
