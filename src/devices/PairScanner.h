// PairScanner: reads the integer pairs of actuator map and display-slot files.
#pragma once

#include "platform/RegularFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Map files are streams of decimal integer pairs; line structure does not matter. Each Next()
// scans one pair the way "%d %d" would, and reports how many of the two numbers it converted.
// A scan that stops short leaves the scanner parked on the offending text, so once a pair fails
// every later pair fails too: a file that goes wrong part-way yields nothing more after that point.
class PairScanner {
public:
    // Opens path for reading; IsOpen() is false when it is not a readable regular file.
    explicit PairScanner(const std::filesystem::path& path);

    bool IsOpen() const { return File.IsOpen(); }

    // Scans the next pair into first and second and returns how many numbers were converted
    // (0, 1 or 2). A number that does not fit in 32 bits is not an integer here.
    int Next(int& first, int& second);

private:
    std::optional<int> Number();
    void SkipSpace();
    // The next character, as an unsigned char, or -1 at the end of the file or on a read error.
    int Peek();

    RegularFile File;
    std::string Buffer;
    std::size_t Pos = 0;
    bool Failed = false;
};
