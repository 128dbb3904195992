// DeviceFolder: where description, map and display-slot files live, and how they are listed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The device folder is "../devices/" relative to the working directory the program started in.
// Loaders take the folder as a parameter so that tests and tools can point them elsewhere.
std::filesystem::path DefaultDeviceFolder();

// The bare names of the regular files in folder whose name ends in ".ini" (any case), in the
// order the catalogue lists them: by name, without regard to case, as the Windows file system
// this folder layout comes from returns them.
std::vector<std::string> ListIniFiles(const std::filesystem::path& folder);
