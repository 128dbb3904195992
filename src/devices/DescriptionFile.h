// DescriptionFile: opening a driver or mirror description, its FileType check, and the catalogue scan.
#pragma once

#include "platform/ProfileIni.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Notices;

// The largest description file read: 4 MiB. A 1000-actuator mirror description with every key
// written out is about 250 KB, so no real description comes near it; and at the limit even a
// file of nothing but empty lines parses in well under a second and 100 MB. A larger file named
// like a description is refused with a message, and the catalogue skips it without reading it.
inline constexpr std::uintmax_t MaxDescriptionBytes = 4u << 20;

// What tells one kind of description from another, and the words its messages use.
struct DescriptionKind {
    const char* FileType;    // the value of [General] FileType: "Driver Info"
    const char* MissingType; // what a missing FileType reads as: "NotDriverInfo"
    const char* Title;       // starts the messages about the file itself: "Driver info file"
    const char* Noun;        // ends the wrong-type message: "driver info file"
};

inline constexpr DescriptionKind DriverDescription{"Driver Info", "NotDriverInfo", "Driver info file",
                                                   "driver info file"};
inline constexpr DescriptionKind MirrorDescription{"Mirror Info", "NotMirrorInfo", "Mirror info file",
                                                   "mirror info file"};

// Reads folder/fileName as a description of kind. Gives nothing when the file cannot be read, is
// too large or is of another type: notices is then told why, and result is what Load returns: 1
// when no file could be read (missing, unreadable, no plain file, too large), 0 when it was read
// and is of another type.
std::optional<ProfileIni> OpenDescription(const std::filesystem::path& folder, const std::string& fileName,
                                          const DescriptionKind& kind, Notices& notices, int& result);

// The path a message names: absolute, so that it says which folder was searched.
std::string ShownPath(const std::filesystem::path& path);

// The [General] DeviceName (default "NoDeviceName") and the bare file name of every description of
// kind in folder, in catalogue order. Only as much of each file is read as it takes to find its
// FileType and DeviceName; a file above MaxDescriptionBytes is skipped without being read.
std::vector<std::pair<std::string, std::string>> ScanDescriptions(const std::filesystem::path& folder,
                                                                  const DescriptionKind& kind);
