// BenchNoise: the simulated sensor's random numbers: reproducible from a seed on every platform.
#pragma once

#include <cstdint>

// xoshiro256** seeded through splitmix64; the standard library's distributions differ between
// implementations, so the frames of a seed would too.
class BenchNoise {
public:
    explicit BenchNoise(std::uint64_t seed);
    std::uint64_t Next();
    // Uniform in (0, 1).
    double Uniform();
    // Standard normal (Marsaglia's polar method).
    double Normal();
    // Poisson of the mean: counted for small means, the normal approximation above 30.
    double Poisson(double mean);

private:
    std::uint64_t S[4];
    double Spare = 0;
    bool HaveSpare = false;
};
