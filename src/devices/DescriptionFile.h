// DescriptionFile: opening a driver or mirror description, its FileType check, and the catalogue scan.
#pragma once

#include "platform/ProfileIni.h"
#include "platform/Result.h"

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

// How a description file that could be read was taken: its values are now in use, or its content
// was refused (the message went to notices) and the object is as it was.
enum class DescriptionUse { Applied, Refused };

// Whether a description load put the file's values in use.
inline bool Applied(const Result<DescriptionUse>& load) {
    return load.Ok() && *load == DescriptionUse::Applied;
}

// Reads folder/fileName as a description of kind. Fails with the message when no file could be
// read (missing, unreadable, no plain file, too large).
Result<ProfileIni> OpenDescription(const std::filesystem::path& folder, const std::string& fileName,
                                   const DescriptionKind& kind);

// Fails with the message when ini, read from fileName, is a description of another kind.
Result<void> CheckFileType(const ProfileIni& ini, const std::string& fileName, const DescriptionKind& kind);

// The path a message names: absolute, so that it says which folder was searched.
std::string ShownPath(const std::filesystem::path& path);

// The [General] DeviceName (default "NoDeviceName") and the bare file name of every description of
// kind in folder, in catalogue order. Only as much of each file is read as it takes to find its
// FileType and DeviceName; a file above MaxDescriptionBytes is skipped without being read.
std::vector<std::pair<std::string, std::string>> ScanDescriptions(const std::filesystem::path& folder,
                                                                  const DescriptionKind& kind);
