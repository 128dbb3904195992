// BenchNoise: the simulated sensor's random numbers: reproducible from a seed on every platform.
#include "kit/BenchNoise.h"

#include <array>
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

// Acklam's rational approximation of the inverse normal distribution (relative error 1e-9).
double InverseNormal(double p) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    if (p < 0.02425) {
        const double q = std::sqrt(-2 * std::log(p));
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    if (p > 1 - 0.02425)
        return -InverseNormal(1 - p);
    const double q = p - 0.5, r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

constexpr int NormalPoints = 4096;

// The inverse distribution at the middle of each of NormalPoints equal steps of probability,
// with the first and last repeated so that interpolation never reads past the ends.
const std::array<float, NormalPoints + 1>& NormalTable() {
    static const std::array<float, NormalPoints + 1> table = [] {
        std::array<float, NormalPoints + 1> t{};
        for (int i = 0; i < NormalPoints; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<float>(InverseNormal((i + 0.5) / NormalPoints));
        t[NormalPoints] = t[NormalPoints - 1];
        return t;
    }();
    return table;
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
    static const std::array<float, NormalPoints + 1>& table = NormalTable();
    const std::uint64_t bits = Next();
    // 12 bits choose the step, 40 more the place between its middle and the next one's.
    const std::size_t i = bits >> 52;
    const float f = static_cast<float>((bits >> 12) & 0xFFFFFFFFFFull) * 0x1.0p-40f;
    const float lower = table[i], upper = i + 1 < NormalPoints ? table[i + 1] : table[i];
    return lower + f * (upper - lower);
}

double BenchNoise::Poisson(double mean) {
    if (mean <= 0)
        return 0;
    if (mean > 30) {
        const double value = mean + std::sqrt(mean) * Normal();
        return value < 0.5 ? 0 : std::floor(value + 0.5);
    }
    // Inversion: the first count whose cumulative probability reaches a uniform.
    const double u = Uniform();
    if (mean != CachedMean && mean == PreviousMean) {
        CachedMean = mean;
        Cumulative.clear();
        double p = std::exp(-mean), sum = p;
        for (int k = 1; k < 120 && sum < 1 - 1e-12; ++k) {
            Cumulative.push_back(sum);
            p *= mean / k;
            sum += p;
        }
        Cumulative.push_back(1.0);
    }
    PreviousMean = mean;
    if (mean == CachedMean) {
        // Counted without branches: a search that stops early mispredicts at random counts.
        int k = 0;
        for (const double c : Cumulative)
            k += u > c;
        return k;
    }
    // exp(-mean) >= 1 - mean: a uniform below 1 - mean draws 0 without the exponential, which
    // is most draws for the faint light beside a spot.
    if (u <= 1 - mean)
        return 0;
    double p = std::exp(-mean), cumulative = p;
    int k = 0;
    while (u > cumulative && k < 120) {
        ++k;
        p *= mean / k;
        cumulative += p;
    }
    return k;
}
