// The closed loop's computation per iteration (reconstruction and integrator step) and the
// control matrix's formation, for the 37-actuator mirror with 16 x 16 sub-apertures and a
// 1000-actuator one with 32 x 32.
//
// Sizes: 16 x 16 lenslets give 256 sub-apertures, x and y slopes, 512 signals; 32 x 32 give 2048.
// The counter "iterations_per_s" is the rate the computation alone allows; the figures for
// the whole iteration (centroids and the write included) are measured end to end elsewhere.
#include "loop/ControlMatrix.h"
#include "loop/LoopIntegrator.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

Eigen::MatrixXd Random(int rows, int cols, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1e-3);
    Eigen::MatrixXd m(rows, cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            m(i, j) = normal(random);
    return m;
}

// One control matrix per size, formed once: for 2048 x 1000 the SVD takes seconds.
const ControlMatrix& Control(int signals, int actuators) {
    static std::map<std::pair<int, int>, std::unique_ptr<ControlMatrix>> made;
    auto& slot = made[{signals, actuators}];
    if (!slot) {
        Result<ControlMatrix> built = ControlMatrix::Build(
            Random(signals, actuators, 1), Eigen::MatrixXd::Identity(actuators, actuators), 0);
        slot = std::make_unique<ControlMatrix>(std::move(*built));
    }
    return *slot;
}

void LoopIteration(benchmark::State& state) {
    const int actuators = static_cast<int>(state.range(0));
    const int signals = static_cast<int>(state.range(1));
    const ControlMatrix& control = Control(signals, actuators);
    const Eigen::VectorXd bias = Eigen::VectorXd::Constant(actuators, 2500.0);
    LoopIntegrator integrator(bias, bias);
    const Eigen::MatrixXd signal = Random(signals, 1, 2);
    std::vector<double> correction(static_cast<std::size_t>(actuators)), volts(correction.size());
    for (auto _ : state) {
        control.Reconstruct(std::span<const double>(signal.data(), static_cast<std::size_t>(signals)),
                            correction);
        integrator.Step(correction, 0.3, 0.01, 100.0, volts);
        benchmark::DoNotOptimize(volts.data());
        benchmark::ClobberMemory();
    }
    state.counters["iterations_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(LoopIteration)->Args({37, 512})->Args({1000, 2048})->Unit(benchmark::kMicrosecond);

// The SVD and pseudo-inverse a calibration ends with, and what a new "modes kept" costs.
void FormControlMatrix(benchmark::State& state) {
    const int actuators = static_cast<int>(state.range(0));
    const int signals = static_cast<int>(state.range(1));
    const Eigen::MatrixXd interaction = Random(signals, actuators, 3);
    const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(actuators, actuators);
    for (auto _ : state) {
        Result<ControlMatrix> built = ControlMatrix::Build(interaction, identity, 0);
        benchmark::DoNotOptimize(built.Ok());
    }
}
BENCHMARK(FormControlMatrix)->Args({37, 512})->Unit(benchmark::kMillisecond);
// Seconds each: once is enough to tell what the end of a calibration costs.
BENCHMARK(FormControlMatrix)->Args({1000, 2048})->Iterations(1)->Unit(benchmark::kMillisecond);

void ChangeModesKept(benchmark::State& state) {
    const int actuators = static_cast<int>(state.range(0));
    const int signals = static_cast<int>(state.range(1));
    const ControlMatrix& control = Control(signals, actuators);
    for (auto _ : state) {
        ControlMatrix fewer = control.Truncated(actuators / 2);
        benchmark::DoNotOptimize(fewer.Matrix().data());
    }
}
BENCHMARK(ChangeModesKept)->Args({37, 512})->Args({1000, 2048})->Unit(benchmark::kMillisecond);

} // namespace
