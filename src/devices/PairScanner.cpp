// PairScanner: "%d %d" scanning of integer pairs with a failure that sticks.
#include "devices/PairScanner.h"

#include <cctype>
#include <climits>
#include <limits>

namespace {
constexpr int Eof = -1;
constexpr std::size_t BlockBytes = 16384;
} // namespace

// A map file is read as far as its pairs are asked for, however long it is; the open refuses
// anything but a plain file, checked on the open descriptor itself.
PairScanner::PairScanner(const std::filesystem::path& path)
    : File(path, std::numeric_limits<std::uintmax_t>::max()) {}

int PairScanner::Peek() {
    if (Pos == Buffer.size()) {
        Buffer.resize(BlockBytes);
        const long got = File.IsOpen() ? File.Read(Buffer.data(), Buffer.size()) : 0;
        Buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        Pos = 0;
        if (Buffer.empty())
            return Eof;
    }
    return static_cast<unsigned char>(Buffer[Pos]);
}

int PairScanner::Next(int& first, int& second) {
    if (!File.IsOpen() || Failed)
        return 0;
    const std::optional<int> a = Number();
    if (!a) {
        Failed = true;
        return 0;
    }
    first = *a;
    const std::optional<int> b = Number();
    if (!b) {
        Failed = true;
        return 1;
    }
    second = *b;
    return 2;
}

void PairScanner::SkipSpace() {
    for (int c = Peek(); c != Eof && std::isspace(c); c = Peek())
        ++Pos;
}

std::optional<int> PairScanner::Number() {
    SkipSpace();
    bool negative = false;
    int c = Peek();
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++Pos;
        c = Peek();
    }
    if (c == Eof || !std::isdigit(c))
        return std::nullopt;
    std::int64_t value = 0;
    bool fits = true;
    for (; c != Eof && std::isdigit(c); c = Peek()) {
        ++Pos;
        if (fits) {
            value = value * 10 + (c - '0');
            if (value > static_cast<std::int64_t>(INT_MAX) + 1)
                fits = false;
        }
    }
    if (negative)
        value = -value;
    if (!fits || value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return static_cast<int>(value);
}
