// FocalSpotMetric: how sharp the focal spot is, as the signal of the sensorless loop.
#include "sensing/FocalSpotMetric.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <sstream>

FocalSpotMetric::FocalSpotMetric(FocalSpotMeasure measure, int width, int height)
    : Kind(measure), Width(width), Height(height) {}

const char* FocalSpotMetric::MeasureName(FocalSpotMeasure measure) {
    return measure == FocalSpotMeasure::Peak ? "peak" : "sharpness";
}

std::string FocalSpotMetric::Geometry() const {
    return std::string("focal-spot ") + MeasureName(Kind) + " frame " + std::to_string(Width) + "x" +
           std::to_string(Height);
}

Result<SensorReading> FocalSpotMetric::Read(const CameraFrame& frame) {
    if (frame.Width != Width || frame.Height != Height)
        return Failure{"The frame is " + std::to_string(frame.Width) + " x " + std::to_string(frame.Height) +
                       " pixels; the focal-spot metric takes " + std::to_string(Width) + " x " +
                       std::to_string(Height)};
    if (frame.Pixels.size() != static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
        return Failure{"The frame of " + std::to_string(Width) + " x " + std::to_string(Height) +
                       " pixels holds " + std::to_string(frame.Pixels.size()) + " bytes"};
    // Counts of each pixel value: the median, the deviation and the sums then take a pass each
    // over 256 values.
    std::array<std::uint64_t, 256> histogram{};
    for (std::uint8_t p : frame.Pixels)
        ++histogram[p];
    const std::uint64_t half = frame.Pixels.size() / 2;
    const auto median = [&half](const std::array<std::uint64_t, 256>& counts) {
        std::uint64_t below = 0;
        for (int value = 0; value < 256; ++value)
            if ((below += counts[static_cast<std::size_t>(value)]) > half)
                return value;
        return 255;
    };
    const int background = median(histogram);
    std::array<std::uint64_t, 256> deviations{};
    for (int value = 0; value < 256; ++value)
        deviations[static_cast<std::size_t>(std::abs(value - background))] +=
            histogram[static_cast<std::size_t>(value)];
    const double noise = std::max(1.4826 * median(deviations), 1.0);
    const double floor = background + NoiseDeviations * noise;
    double sum = 0, squares = 0;
    int peak = 0;
    for (int value = background + 1; value < 256; ++value) {
        const std::uint64_t n = histogram[static_cast<std::size_t>(value)];
        if (n == 0 || value <= floor)
            continue;
        const double above = value - background;
        sum += static_cast<double>(n) * above;
        squares += static_cast<double>(n) * above * above;
        peak = value - background;
    }
    if (sum <= 0) {
        std::ostringstream text;
        text << "The frame has no light above its noise (background " << background << " counts, noise "
             << noise << ")";
        return Failure{text.str()};
    }
    SensorReading reading;
    reading.Signal = {Kind == FocalSpotMeasure::Peak ? peak / sum : squares / (sum * sum)};
    return reading;
}
