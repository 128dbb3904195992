// DescriptionFile: the file-open path and the catalogue scan both description classes share.
#include "devices/DescriptionFile.h"

#include "devices/DeviceFolder.h"

namespace {
// Turns a file on disk into a typed description or a message to the operator: the file is loaded
// whole under the size limit, a failed load is reported by its cause, and the FileType is then
// compared with the kind asked for. The catalogue scan applies the same type test to a partial
// read of each listed file, but passes over unsuitable files silently. Both take type names and
// defaults from the DescriptionKind, so drivers and mirrors share one path.
constexpr const char* General = "General";
}

std::string ShownPath(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // When the absolute path cannot be formed, the message shows the path as it was given.
    return (ec ? path : absolute.lexically_normal()).string();
}

Result<ProfileIni> OpenDescription(const std::filesystem::path& folder, const std::string& fileName,
                                   const DescriptionKind& kind) {
    const std::filesystem::path path = folder / fileName;
    FileError error;
    std::optional<ProfileIni> ini = ProfileIni::Load(path, MaxDescriptionBytes, &error);
    if (ini)
        return std::move(*ini);
    const std::string named = std::string(kind.Title) + " \"" + ShownPath(path) + "\"";
    switch (error.What) {
    case FileError::Missing:
        return Failure{named + " not found"};
    case FileError::Unreadable:
        return Failure{named + " cannot be read: " + error.Reason};
    case FileError::TooLarge:
        return Failure{named + " is too large: " + std::to_string(error.Size) +
                       " bytes, where a description has at most " + std::to_string(MaxDescriptionBytes) +
                       " bytes"};
    }
    return Failure{named + " cannot be read"};
}

Result<void> CheckFileType(const ProfileIni& ini, const std::string& fileName, const DescriptionKind& kind) {
    if (ini.ReadString(General, "FileType", kind.MissingType) != kind.FileType)
        return Failure{"\"" + fileName + "\" is not a " + kind.Noun};
    return {};
}

std::vector<std::pair<std::string, std::string>> ScanDescriptions(const std::filesystem::path& folder,
                                                                  const DescriptionKind& kind) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& name : ListIniFiles(folder)) {
        const auto values =
            ProfileIni::ReadKeys(folder / name, General, {"FileType", "DeviceName"}, MaxDescriptionBytes);
        // The values come in the order of the keys asked for: 0 is FileType, 1 is DeviceName.
        if (!values || (*values)[0].value_or(kind.MissingType) != kind.FileType)
            continue;
        found.emplace_back((*values)[1].value_or("NoDeviceName"), name);
    }
    return found;
}
