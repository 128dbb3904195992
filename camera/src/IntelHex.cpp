// IntelHex: parses an Intel HEX firmware file into runs of bytes for a 64 KiB device image.
#include "IntelHex.h"

#include <algorithm>

namespace {

// Turns Intel HEX text into sorted runs of bytes. The parser takes one line at a time, checks the
// record before acting on it, and writes data into a flat 64 KiB image beside a map of the bytes
// that were set. After the end-of-file record it scans that map once to collect the runs, so data
// records may come in any order. The finished image can be split at an address, which cuts a run
// that straddles it in two.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The reason is dropped when the caller gave no string.
bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// The end is exclusive. A run of 0x20 bytes at 0x1FF0, cut at 0x2000, gives 0x10 bytes at 0x1FF0
// below and 0x10 bytes at 0x2000 from there on.
std::vector<HexRun> Cut(const std::vector<HexRun>& runs, uint32_t boundary, bool below) {
    std::vector<HexRun> out;
    for (const HexRun& run : runs) {
        const uint32_t end = run.Address + static_cast<uint32_t>(run.Data.size());
        const uint32_t from = below ? run.Address : std::max(run.Address, boundary);
        const uint32_t to = below ? std::min(end, boundary) : end;
        if (from >= to)
            continue;
        HexRun part;
        part.Address = from;
        part.Data.assign(run.Data.begin() + (from - run.Address), run.Data.begin() + (to - run.Address));
        out.push_back(std::move(part));
    }
    return out;
}

} // namespace

std::vector<HexRun> IntelHexImage::Below(uint32_t boundary) const {
    return Cut(Runs, boundary, true);
}
std::vector<HexRun> IntelHexImage::From(uint32_t boundary) const {
    return Cut(Runs, boundary, false);
}

std::optional<IntelHexImage> ParseIntelHex(std::string_view text, std::string* error) {
    std::vector<uint8_t> image(IntelHexImageSize);
    std::vector<bool> used(IntelHexImageSize);
    uint32_t base = 0;
    bool ended = false;
    size_t lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size() && !ended) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const std::string where = "line " + std::to_string(lineNumber);
        // The shortest record is a colon and ten digits: count, two address bytes, type and
        // checksum.
        if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0) {
            Fail(error, where + ": not a record");
            return std::nullopt;
        }
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < line.size(); i += 2) {
            const int hi = HexDigit(line[i]);
            const int lo = HexDigit(line[i + 1]);
            if (hi < 0 || lo < 0) {
                Fail(error, where + ": not a hexadecimal digit");
                return std::nullopt;
            }
            bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        const size_t count = bytes[0];
        // The 5 are the same fixed bytes, so a count of 16 needs 21 bytes.
        if (bytes.size() != count + 5) {
            Fail(error, where + ": length does not match the byte count");
            return std::nullopt;
        }
        // A good record sums to 0 modulo 256, checksum included: 0x01 + 0xFF in ":00000001FF"
        // wraps to 0.
        uint8_t sum = 0;
        for (uint8_t b : bytes)
            sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) {
            Fail(error, where + ": bad checksum");
            return std::nullopt;
        }
        const uint32_t offset = (uint32_t(bytes[1]) << 8) | bytes[2];
        const uint8_t type = bytes[3];
        const uint8_t* data = bytes.data() + 4;
        switch (type) {
        case 0x00: {
            const uint32_t address = base + offset;
            if (address + count > IntelHexImageSize) {
                Fail(error, where + ": address beyond the 64 KiB image");
                return std::nullopt;
            }
            // A later record overwrites earlier bytes at the same address.
            for (size_t i = 0; i < count; ++i) {
                image[address + i] = data[i];
                used[address + i] = true;
            }
            break;
        }
        case 0x01:
            if (count != 0) {
                Fail(error, where + ": bad end-of-file record");
                return std::nullopt;
            }
            ended = true;
            break;
        case 0x02:
        case 0x04:
            if (count != 2) {
                Fail(error, where + ": bad extended address record");
                return std::nullopt;
            }
            // The base holds until the next such record. Type 02 shifts by 4, so 0x0100 gives
            // 0x1000; type 04 shifts by 16, so 0x0001 gives 0x10000, already past the image.
            base = ((uint32_t(data[0]) << 8) | data[1]) << (type == 0x02 ? 4 : 16);
            break;
        // Start addresses are checked for length, then ignored.
        case 0x03:
        case 0x05:
            if (count != 4) {
                Fail(error, where + ": bad start address record");
                return std::nullopt;
            }
            break;
        default:
            Fail(error, where + ": unknown record type");
            return std::nullopt;
        }
    }
    // Catches a truncated file; text after the end record is never looked at.
    if (!ended) {
        Fail(error, "no end-of-file record");
        return std::nullopt;
    }
    IntelHexImage result;
    for (uint32_t a = 0; a < IntelHexImageSize;) {
        if (!used[a]) {
            ++a;
            continue;
        }
        HexRun run;
        run.Address = a;
        // Joins adjacent records into one run; the bound is tested before the map is indexed.
        while (a < IntelHexImageSize && used[a])
            run.Data.push_back(image[a++]);
        result.Runs.push_back(std::move(run));
    }
    return result;
}
