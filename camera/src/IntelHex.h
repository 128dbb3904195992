// IntelHex: parses an Intel HEX firmware file into runs of bytes for a 64 KiB device image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One contiguous range of image bytes.
struct HexRun {
    uint32_t Address = 0;
    std::vector<uint8_t> Data;
};

// A parsed image: its runs sorted by address, never overlapping, all within 64 KiB.
struct IntelHexImage {
    std::vector<HexRun> Runs;

    // The runs cut at a boundary: the part below it, or the part at and above it.
    std::vector<HexRun> Below(uint32_t boundary) const;
    std::vector<HexRun> From(uint32_t boundary) const;
};

constexpr uint32_t IntelHexImageSize = 0x10000;

// The whole text must be well formed: every line a record with a good checksum, data records
// inside the image, an end-of-file record. Anything else gives nothing and a reason in error.
std::optional<IntelHexImage> ParseIntelHex(std::string_view text, std::string* error = nullptr);
