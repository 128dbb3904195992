// SpotCentroids: thresholded centres of gravity of the spots in boxes of a camera frame.
#include "sensing/SpotCentroids.h"

#include <algorithm>
#include <cstdint>

int SpotCentroids::Median(const CameraFrame& frame) {
    std::array<std::size_t, 256> histogram{};
    for (std::uint8_t p : frame.Pixels)
        ++histogram[p];
    const std::size_t half = frame.Pixels.size() / 2;
    std::size_t below = 0;
    for (int value = 0; value < 256; ++value) {
        below += histogram[static_cast<std::size_t>(value)];
        if (below > half)
            return value;
    }
    return 255;
}

void SpotCentroids::Measure(const CameraFrame& frame, const std::vector<PixelBox>& boxes,
                            std::vector<SpotCentroid>& out) {
    const std::size_t width = static_cast<std::size_t>(frame.Width);
    const std::uint8_t* pixels = frame.Pixels.data();
    int peak = 0;
    for (const PixelBox& b : boxes)
        for (int y = b.Y; y < b.Y + b.Height; ++y) {
            const std::uint8_t* row =
                pixels + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(b.X);
            peak = std::max<int>(peak, *std::max_element(row, row + b.Width));
        }
    LastBackground = Median(frame);
    LastLevel = LastBackground + Threshold * std::max(peak - LastBackground, 0);
    for (int value = 0; value < 256; ++value)
        Weight[static_cast<std::size_t>(value)] = static_cast<float>(std::max(value - LastLevel, 0.0));

    out.resize(boxes.size());
    for (std::size_t n = 0; n < boxes.size(); ++n) {
        const PixelBox& b = boxes[n];
        double sum = 0, sumX = 0, sumY = 0;
        for (int y = b.Y; y < b.Y + b.Height; ++y) {
            const std::uint8_t* row =
                pixels + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(b.X);
            float rowSum = 0, rowX = 0;
            for (int i = 0; i < b.Width; ++i) {
                const float w = Weight[row[i]];
                rowSum += w;
                rowX += w * static_cast<float>(i);
            }
            sum += rowSum;
            sumX += rowX;
            sumY += static_cast<double>(rowSum) * y;
        }
        SpotCentroid& c = out[n];
        c.Flux = sum;
        if (sum > 0) {
            c.X = b.X + sumX / sum + 0.5;
            c.Y = sumY / sum + 0.5;
        } else {
            c.X = b.X + b.Width / 2.0;
            c.Y = b.Y + b.Height / 2.0;
        }
    }
}
