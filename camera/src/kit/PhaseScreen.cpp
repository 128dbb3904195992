// PhaseScreen: a periodic Kolmogorov phase screen made by filtering white noise with FFTW.
#include "kit/PhaseScreen.h"

#include "kit/BenchNoise.h"
#include "kit/FftwPlans.h"

#include <cmath>
#include <complex>

PhaseScreen::PhaseScreen(int size, double spacing, double r0, std::uint64_t seed)
    : N(size), Step(spacing), Phase(std::size_t(size) * size) {
    FftwBuffer buffer(N);
    BenchNoise noise(seed ^ 0x5CEE4B1D5EEDull);
    const double df = 1.0 / (N * Step);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const int kr = r <= N / 2 ? r : r - N;
            const int kc = c <= N / 2 ? c : c - N;
            const double f = df * std::hypot(kr, kc);
            // Phase power spectrum 0.023 r0^(-5/3) f^(-11/3) rad^2 m^2; no piston.
            const double amplitude =
                f > 0 ? std::sqrt(0.023 * std::pow(r0, -5.0 / 3) * std::pow(f, -11.0 / 3)) * df : 0;
            const double re = noise.Normal(), im = noise.Normal();
            buffer.At(r, c) = {static_cast<float>(re * amplitude), static_cast<float>(im * amplitude)};
        }
    FftwPlans::Execute(buffer, FftwPlans::Direction::Backward);
    for (std::size_t i = 0; i < Phase.size(); ++i)
        Phase[i] = buffer.Data()[i].real();
}

double PhaseScreen::At(double x, double y) const {
    const double fx = x / Step, fy = y / Step;
    const double cx = std::floor(fx), cy = std::floor(fy);
    const double tx = fx - cx, ty = fy - cy;
    auto wrap = [this](double i) { return static_cast<int>(((static_cast<long long>(i) % N) + N) % N); };
    const int c0 = wrap(cx), c1 = (c0 + 1) % N, r0 = wrap(cy), r1 = (r0 + 1) % N;
    auto p = [this](int r, int c) { return static_cast<double>(Phase[std::size_t(r) * N + c]); };
    return (1 - ty) * ((1 - tx) * p(r0, c0) + tx * p(r0, c1)) + ty * ((1 - tx) * p(r1, c0) + tx * p(r1, c1));
}
