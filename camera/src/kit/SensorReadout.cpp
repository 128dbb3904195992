// SensorReadout: the simulated sensor's 8-bit frame from the light on it: background and noise.
#include "kit/SensorReadout.h"

#include "kit/BenchNoise.h"

#include <algorithm>
#include <cmath>

std::vector<std::uint8_t> ReadOutSensor(const BenchSettings& settings, const std::vector<float>& electrons,
                                        std::uint32_t frame) {
    BenchNoise noise(settings.Seed * 0x100000001B3ull + frame);
    const double background = settings.BackgroundPerMs * settings.ExposureMs;
    const double perCount = 1.0 / settings.Gain;
    std::vector<std::uint8_t> counts(electrons.size());
    for (std::size_t i = 0; i < electrons.size(); ++i) {
        double e = electrons[i] + background;
        if (settings.PhotonNoise)
            e = noise.Poisson(e);
        if (settings.ReadNoise > 0)
            e += settings.ReadNoise * noise.Normal();
        // Rounded half away from zero as std::round does, without its library call.
        const double c = e * perCount;
        counts[i] = c <= 0.5 ? 0 : c >= 254.5 ? 255 : static_cast<std::uint8_t>(static_cast<int>(c + 0.5));
    }
    return counts;
}
