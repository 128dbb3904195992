// DeviceFolder: the default folder and the ordered listing of its INI files.
#include "devices/DeviceFolder.h"

#include <algorithm>
#include <cctype>

// Supplies the relative device folder and lists a folder's INI files: regular files are collected,
// their last four characters tested without regard to case, and the names sorted. A folder that
// cannot be opened gives an empty list.
std::filesystem::path DefaultDeviceFolder() {
    return std::filesystem::path("..") / "devices";
}

namespace {
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

std::vector<std::string> ListIniFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return names;
    for (const auto& entry : it) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError))
            continue;
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".ini")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string la = Lower(a), lb = Lower(b);
        // Names that differ only in case are ordered by their exact characters, so the result does
        // not depend on the order of the directory.
        return la != lb ? la < lb : a < b;
    });
    return names;
}
