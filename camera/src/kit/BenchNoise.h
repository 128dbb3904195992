// BenchNoise: the simulated sensor's random numbers: reproducible from a seed on every platform.
#pragma once

#include <cstdint>
#include <vector>

// xoshiro256** seeded through splitmix64; the standard library's distributions differ between
// implementations, so the frames of a seed would too.
class BenchNoise {
public:
    explicit BenchNoise(std::uint64_t seed);
    std::uint64_t Next();
    // Uniform in (0, 1).
    double Uniform();
    // Standard normal: the inverse distribution function, tabulated at 4096 points and
    // interpolated (tails end at 3.7 sigma, which no sensor simulation here notices).
    double Normal();
    // Poisson of the mean: by inversion of the distribution for means up to 30, the normal
    // approximation above.
    double Poisson(double mean);

private:
    std::uint64_t S[4];
    // The distribution of a mean met twice in a row, cumulated: most pixels share one (the
    // background), while each pixel of a spot has a mean of its own.
    double CachedMean = -1, PreviousMean = -1;
    std::vector<double> Cumulative;
};
