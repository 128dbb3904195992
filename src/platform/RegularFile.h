// RegularFile: reading files of bounded size that refuses folders, FIFOs and devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Why a file could not be read.
struct FileError {
    enum Kind { Missing, Unreadable, TooLarge };
    Kind What = Missing;
    // Unreadable: the system's error text ("Permission denied", "Is a directory") or what the path
    // names instead of a plain file ("Is a FIFO, not a plain file").
    std::string Reason;
    // TooLarge: the size found, in bytes.
    std::uintmax_t Size = 0;
};

// A regular file opened for reading. Nothing else is opened at all: a FIFO would block the open
// or the first read until some writer comes, a device like /dev/zero never ends. The descriptor
// is opened without blocking and checked again after the open, so a file swapped for a FIFO in
// between is refused too.
class RegularFile {
public:
    // Opens path unless it is larger than maxBytes.
    RegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool IsOpen() const { return Fd >= 0; }
    // Why the open or the last read failed.
    const FileError& Error() const { return Problem; }

    // Reads up to size bytes into buffer: the count read, 0 at the end of the file, -1 on an error
    // or once more than maxBytes would have been read in all (a file that grew since the open).
    long Read(char* buffer, std::size_t size);

    // The whole file.
    static std::optional<std::string> ReadAll(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                              FileError* error = nullptr);

private:
    int Fd = -1;
    std::uintmax_t Limit;
    std::uintmax_t Taken = 0;
    FileError Problem;
};
