// SensorReadout: the simulated sensor's 8-bit frame from the light on it: background and noise.
#include "kit/SensorReadout.h"

#include "kit/BenchNoise.h"

#include <algorithm>
#include <cmath>

std::vector<std::uint8_t> ReadOutSensor(const BenchSettings& settings, const std::vector<float>& electrons,
                                        std::uint32_t frame) {
    BenchNoise noise(settings.Seed * 0x100000001B3ull + frame);
    BenchNoise background(~(settings.Seed * 0x100000001B3ull + frame));
    const double level = settings.BackgroundPerMs * settings.ExposureMs;
    const double perCount = 1.0 / settings.Gain;
    std::vector<std::uint8_t> counts(electrons.size());
    for (std::size_t i = 0; i < electrons.size(); ++i) {
        // The sum of two Poisson draws is the Poisson draw of the summed means: the background's
        // distribution is the same for every pixel, and the faint light beside a spot mostly
        // draws nothing.
        double e = settings.PhotonNoise ? background.Poisson(level) + noise.Poisson(electrons[i])
                                        : electrons[i] + level;
        if (settings.ReadNoise > 0)
            e += settings.ReadNoise * noise.Normal();
        // Rounded half away from zero as std::round does, without its library call.
        const double c = e * perCount;
        counts[i] = c <= 0.5 ? 0 : c >= 254.5 ? 255 : static_cast<std::uint8_t>(static_cast<int>(c + 0.5));
    }
    return counts;
}
