// bench_sensing: the cost of one frame in the wavefront sensors, on synthetic spot frames.
#include "sensing/FocalSpotMetric.h"
#include "sensing/ShackHartmannSensor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Spots of lenslets x lenslets lenslets of 16 pixels filling the frame, each shifted by up to a
// pixel (a smooth wavefront, different per frame), on a background of 2 counts; the lenslets
// for which dark() holds stay dark.
template <typename Dark> CameraFrame SpotFrame(int lenslets, double phase, Dark dark) {
    constexpr int pitch = 16;
    const int size = lenslets * pitch;
    std::vector<double> light(std::size_t(size) * size, 2.0);
    const double sigma = 0.85, k = 1 / (std::sqrt(2.0) * sigma);
    for (int r = 0; r < lenslets; ++r)
        for (int c = 0; c < lenslets; ++c) {
            if (dark(c, r))
                continue;
            const double x = (c + 0.5) * pitch + std::sin(phase + 0.3 * c),
                         y = (r + 0.5) * pitch + std::cos(phase + 0.2 * r);
            for (int py = int(y) - 4; py <= int(y) + 4; ++py)
                for (int px = int(x) - 4; px <= int(x) + 4; ++px) {
                    const double fx = 0.5 * (std::erf((px + 1 - x) * k) - std::erf((px - x) * k));
                    const double fy = 0.5 * (std::erf((py + 1 - y) * k) - std::erf((py - y) * k));
                    light[std::size_t(py) * size + px] += 1000 * fx * fy;
                }
        }
    CameraFrame frame;
    frame.Width = frame.Height = size;
    for (double v : light)
        frame.Pixels.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
    return frame;
}

ShackHartmannSensor Registered(int lenslets) {
    ShackHartmannGeometry g;
    g.Lenslets = lenslets;
    ShackHartmannSensor sensor(g);
    if (!sensor.Register(SpotFrame(lenslets, 0, [](int, int) { return false; })).Ok())
        std::abort();
    return sensor;
}

// Read() of every registered sub-aperture: centroids, slopes and the Zernike fit. Frames that
// differ, every sub-aperture lit (range(1) = 0) or a dark pattern that changes every frame (1:
// the fit's least-squares solution is made afresh each time, the worst case).
void BM_ShackHartmannRead(benchmark::State& state) {
    const int lenslets = static_cast<int>(state.range(0));
    const bool changing = state.range(1) != 0;
    ShackHartmannSensor sensor = Registered(lenslets);
    std::vector<CameraFrame> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(SpotFrame(lenslets, 0.7 * i,
                                   [&](int c, int r) { return changing && (c * 7 + r * 3 + i) % 29 == 0; }));
    std::size_t n = 0;
    for (auto _ : state) {
        Result<SensorReading> reading = sensor.Read(frames[n++ % frames.size()]);
        benchmark::DoNotOptimize(reading->Signal.data());
    }
    state.counters["reads_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(lenslets) + " x " + std::to_string(lenslets) + " sub-apertures on " +
                   std::to_string(lenslets * 16) + " x " + std::to_string(lenslets * 16) + ", " +
                   std::to_string(sensor.FitTerms()) + " terms" +
                   (changing ? ", dark pattern changing" : ""));
}
BENCHMARK(BM_ShackHartmannRead)
    ->Args({16, 0})
    ->Args({32, 0})
    ->Args({16, 1})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);

// Registration: the grid, the reference centroids and the fit's matrix.
void BM_ShackHartmannRegister(benchmark::State& state) {
    const int lenslets = static_cast<int>(state.range(0));
    ShackHartmannGeometry g;
    g.Lenslets = lenslets;
    const CameraFrame reference = SpotFrame(lenslets, 0, [](int, int) { return false; });
    for (auto _ : state) {
        ShackHartmannSensor sensor(g);
        benchmark::DoNotOptimize(sensor.Register(reference).Ok());
    }
}
BENCHMARK(BM_ShackHartmannRegister)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_FocalSpotMetric(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    CameraFrame frame = SpotFrame(size / 16, 0, [](int c, int r) { return c + r > 0; });
    FocalSpotMetric metric(FocalSpotMeasure::Sharpness, size, size);
    for (auto _ : state)
        benchmark::DoNotOptimize(metric.Read(frame)->Signal.data());
    state.SetLabel(std::to_string(size) + " x " + std::to_string(size));
}
BENCHMARK(BM_FocalSpotMetric)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
