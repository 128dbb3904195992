// DeviceTestFolder: a temporary device folder for tests that write their own description files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Gives each test its own temporary folder, created on construction and deleted with its contents
// on destruction. Tests fill it through Write and CopyFrom, which replace a file of the same name,
// and hand Path to the code under test.
class DeviceTestFolder {
public:
    DeviceTestFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "zolt-devices-XXXXXX").string();
        Path = ::mkdtemp(name.data());
    }
    ~DeviceTestFolder() {
        // The error_code form doesn't throw on a failed removal, which in a destructor would end
        // the program.
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    // A copy would delete the same folder twice.
    DeviceTestFolder(const DeviceTestFolder&) = delete;
    DeviceTestFolder& operator=(const DeviceTestFolder&) = delete;

    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path / name, std::ios::binary) << text;
    }
    void CopyFrom(const std::filesystem::path& source, const std::string& name) const {
        std::filesystem::copy_file(source / name, Path / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    std::filesystem::path Path;
};

inline const std::filesystem::path LoadData = std::filesystem::path(ZOLT_TEST_DATA_DIR) / "load";
inline const std::filesystem::path CatalogData = std::filesystem::path(ZOLT_TEST_DATA_DIR) / "catalog";
