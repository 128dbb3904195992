// PairScanner: "%d %d" scanning of integer pairs with a failure that sticks.
#include "devices/PairScanner.h"

#include "devices/DeviceFolder.h"

#include <cctype>
#include <climits>

PairScanner::PairScanner(const std::filesystem::path& path) {
    // A folder or device of that name is no map file.
    if (!IsPlainFile(path))
        return;
    File.open(path, std::ios::binary);
    Open = File.is_open();
}

int PairScanner::Next(int& first, int& second) {
    if (!Open || Failed)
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
    std::streambuf& in = *File.rdbuf();
    for (int c = in.sgetc(); c != std::char_traits<char>::eof() && std::isspace(c); c = in.sgetc())
        in.sbumpc();
}

std::optional<int> PairScanner::Number() {
    SkipSpace();
    std::streambuf& in = *File.rdbuf();
    constexpr int Eof = std::char_traits<char>::eof();
    bool negative = false;
    int c = in.sgetc();
    if (c == '+' || c == '-') {
        negative = c == '-';
        in.sbumpc();
        c = in.sgetc();
    }
    if (c == Eof || !std::isdigit(c))
        return std::nullopt;
    std::int64_t value = 0;
    bool fits = true;
    for (; c != Eof && std::isdigit(c); c = in.sgetc()) {
        in.sbumpc();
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
