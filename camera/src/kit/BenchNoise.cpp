// BenchNoise: the simulated sensor's random numbers: reproducible from a seed on every platform.
#include "kit/BenchNoise.h"

#include <cmath>

namespace {

std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t Rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

} // namespace

BenchNoise::BenchNoise(std::uint64_t seed) {
    for (std::uint64_t& s : S)
        s = SplitMix(seed);
}

std::uint64_t BenchNoise::Next() {
    const std::uint64_t result = Rotl(S[1] * 5, 7) * 9;
    const std::uint64_t t = S[1] << 17;
    S[2] ^= S[0];
    S[3] ^= S[1];
    S[1] ^= S[2];
    S[0] ^= S[3];
    S[2] ^= t;
    S[3] = Rotl(S[3], 45);
    return result;
}

double BenchNoise::Uniform() {
    return (static_cast<double>(Next() >> 11) + 0.5) * 0x1.0p-53;
}

double BenchNoise::Normal() {
    if (HaveSpare) {
        HaveSpare = false;
        return Spare;
    }
    double u, v, s;
    do {
        u = 2 * Uniform() - 1;
        v = 2 * Uniform() - 1;
        s = u * u + v * v;
    } while (s >= 1 || s == 0);
    const double f = std::sqrt(-2 * std::log(s) / s);
    Spare = v * f;
    HaveSpare = true;
    return u * f;
}

double BenchNoise::Poisson(double mean) {
    if (mean <= 0)
        return 0;
    if (mean > 30) {
        const double value = std::round(mean + std::sqrt(mean) * Normal());
        return value < 0 ? 0 : value;
    }
    // Knuth: count uniforms until their product falls below exp(-mean).
    const double limit = std::exp(-mean);
    double product = Uniform();
    int count = 0;
    while (product > limit) {
        ++count;
        product *= Uniform();
    }
    return count;
}
