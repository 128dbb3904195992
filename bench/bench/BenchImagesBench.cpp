// bench_bench_images: frames per second of the simulated camera's bench images on one core.
#include "kit/SensorReadout.h"
#include "kit/SimulatedBench.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A defocused mirror as zolt publishes it: 128 x 128 over a 15 mm aperture, NaN outside.
BenchWavefront PublishedDefocus() {
    BenchWavefront w;
    w.Size = 128;
    w.PupilDiameter = 15e-3;
    w.Step = w.PupilDiameter / w.Size;
    for (int r = 0; r < w.Size; ++r)
        for (int c = 0; c < w.Size; ++c) {
            const double u = (c + 0.5 - 64) / 64, v = (r + 0.5 - 64) / 64;
            const double rho2 = u * u + v * v;
            w.Micrometres.push_back(rho2 > 1 ? NAN : static_cast<float>(0.8 * (1 - rho2)));
        }
    return w;
}

// One frame: the light through the pupil with the bench's aberration, then the sensor's noise.
void Render(benchmark::State& state, BenchSettings settings) {
    settings.Zernike[7] = 0.05; // coma, so the static aberration is not empty
    const BenchWavefront mirror = PublishedDefocus();
    SimulatedBench bench;
    std::uint32_t n = 0;
    for (auto _ : state) {
        const std::vector<float>& light = bench.Light(settings, &mirror, 256, 256, n);
        benchmark::DoNotOptimize(ReadOutSensor(settings, light, n).data());
        ++n;
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ShackHartmann256(benchmark::State& state) {
    BenchSettings s;
    s.Image = BenchSettings::ImageKind::ShackHartmann;
    s.Lenslets = 16;
    s.PhotonsPerMs = 20000;
    s.R0Mm = state.range(0) ? 3.0 : 0.0;
    s.WindMs = 5;
    Render(state, s);
    state.SetLabel(state.range(0) ? "256 x 256, 16 x 16 lenslets, with turbulence"
                                  : "256 x 256, 16 x 16 lenslets");
}
BENCHMARK(BM_ShackHartmann256)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Psf256(benchmark::State& state) {
    BenchSettings s;
    s.Image = BenchSettings::ImageKind::Psf;
    s.PlateScale = 2;
    s.R0Mm = state.range(0) ? 3.0 : 0.0;
    s.WindMs = 5;
    Render(state, s);
    state.SetLabel(state.range(0) ? "256 x 256, 2 pixels per lambda/D, with turbulence"
                                  : "256 x 256, 2 pixels per lambda/D");
}
BENCHMARK(BM_Psf256)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The sensor alone: background, photon and read noise of a 256 x 256 frame.
void BM_Readout256(benchmark::State& state) {
    const BenchSettings s;
    const std::vector<float> light(256 * 256, 1.0f);
    std::uint32_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadOutSensor(s, light, n++).data());
}
BENCHMARK(BM_Readout256)->Unit(benchmark::kMicrosecond);

} // namespace
