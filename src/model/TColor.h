// TColor: colours as 0x00BBGGRR values and the two system colours the display uses.
#pragma once

#include <cstdint>

using TColor = std::uint32_t;

// Values with the high byte 0xFF name system colours rather than RGB values.
inline constexpr TColor clBtnFace = 0xFF00000Fu;
inline constexpr TColor clAppWorkSpace = 0xFF00000Cu;
inline constexpr TColor clBlack = 0x00000000u;
inline constexpr TColor clWhite = 0x00FFFFFFu;

inline constexpr TColor RgbColour(int r, int g, int b) {
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int RedOf(TColor c) {
    return static_cast<int>(c & 0xFF);
}
inline constexpr int GreenOf(TColor c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
inline constexpr int BlueOf(TColor c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// The RGB value a system colour stands for (a fixed, light grey scheme); other values unchanged.
TColor ResolveColour(TColor c);
