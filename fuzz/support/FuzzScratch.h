// FuzzScratch: the folder and file through which fuzz programs hand their input to file readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A private folder made once per process, in memory (/dev/shm) when the system has one: a file
// truncated and rewritten on ext4 is flushed to disk at every close, which held the fuzz programs
// that read files to 200 executions per second.
inline const std::filesystem::path& FuzzScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string name = (base / "zolt-fuzz-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(name.data()));
    }();
    return folder;
}

// Replaces the file path names by the bytes.
inline void WriteFuzzFile(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}
