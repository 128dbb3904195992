// Pixel arithmetic shared by the mirror drawing and its hit test.
#pragma once

// Truncation toward zero of a pixel coordinate. Saturates far outside any screen (and maps NaN
// to 0) so that a degenerate scale cannot overflow an int.
inline int TruncPixel(double v) {
    constexpr double limit = 1.0e7;
    if (v != v)
        return 0;
    if (v < -limit)
        return static_cast<int>(-limit);
    if (v > limit)
        return static_cast<int>(limit);
    return static_cast<int>(v);
}

// Adds 0.5 and truncates toward zero, as the drawing has always rounded (Near(-2.7) is -2).
inline int Near(double v) {
    return TruncPixel(v + 0.5);
}

// Integer halves and quarters truncating toward zero.
inline int Half(int n) {
    return n / 2;
}
inline int Quarter(int n) {
    return n / 4;
}
