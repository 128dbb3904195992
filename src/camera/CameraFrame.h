// CameraFrame: one 8-bit image as the camera delivered it.
#pragma once

#include <cstdint>
#include <vector>

struct CameraFrame {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels; // Width x Height, row-major, row 0 first as the sensor reads
    std::uint64_t Number = 0;         // counts the frames of one capture, from 1

    std::uint8_t At(int x, int y) const {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
};
