// bench_surface: set-up and update rate of the surface model, the PSF, and the inverse for one
// Zernike term on the 37- and the 1000-actuator mirror.
#include "SurfaceTestMirrors.h"
#include "surface/SurfaceFigures.h"
#include "surface/SurfaceInverse.h"
#include "surface/SurfaceModel.h"
#include "surface/SurfacePsf.h"
#include "surface/SurfaceStatistics.h"
#include "surface/ZernikeFit.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace surface_test;

namespace {

constexpr int Grid = 128;

// The model of the 1000-actuator membrane mirror on the default grid, built once: with its thin
// edge layer added analytically (0, the program's choice) or resolved on the mesh (1, the plate
// operator a stiff face sheet gets).
const SurfaceModel& ThousandActuatorModel(int resolved) {
    static const std::unique_ptr<SurfaceModel> models[2] = {
        std::move(SurfaceModel::Build(HexagonalMembrane(1000), {Grid}).Model),
        std::move(SurfaceModel::Build(HexagonalMembrane(1000), {Grid, EdgeTreatment::Resolved}).Model)};
    return *models[resolved];
}

const char* EdgeLabel(int resolved) {
    return resolved ? "128 x 128, 1000 pads, edge layer resolved (plate operator)"
                    : "128 x 128, 1000 hexagonal pads";
}

// Choosing the mirror: loads, mesh, factorisation and sampling.
void BM_SetUp1000Actuators(benchmark::State& state) {
    const SurfaceMirror mirror = HexagonalMembrane(1000);
    const int resolved = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SurfaceModel::BuildResult built =
            SurfaceModel::Build(mirror, {Grid, resolved ? EdgeTreatment::Resolved : EdgeTreatment::Auto});
        benchmark::DoNotOptimize(built.Model.get());
    }
    state.SetLabel(EdgeLabel(resolved));
}
BENCHMARK(BM_SetUp1000Actuators)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One surface update as the worker makes it: the solve and the figures (PV and RMS weighed over
// the pupil with refined extremes, the Zernike fit, the range check; argument 1: over a pupil of
// 0.6 and as the wavefront). Timed in CPU time, so updates_per_second is the rate of one core
// however busy the machine is.
void BM_Update1000Actuators(benchmark::State& state) {
    const int resolved = static_cast<int>(state.range(0));
    const SurfaceModel& model = ThousandActuatorModel(resolved);
    SurfaceOptics optics;
    if (state.range(1)) {
        optics.Pupil = {0.6, 0.0, 0.0};
        optics.Wavefront = true;
    }
    const SurfaceAnalysis analysis(model, optics);
    std::vector<double> squares(1000);
    int step = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < squares.size(); ++i)
            squares[i] = static_cast<double>((i * 7 + step) % 200) * ((i * 7 + step) % 200);
        ++step;
        const std::vector<double> surface = model.SurfaceOfSquares(squares);
        benchmark::DoNotOptimize(analysis.Measure(surface));
    }
    state.counters["updates_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(EdgeLabel(resolved));
}
BENCHMARK(BM_Update1000Actuators)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);

// The PSF of a 128-pixel pupil zero-padded to 512 (argument: pupil fraction in %), with its Strehl
// ratio, from a surface of the 1000-actuator mirror.
void BM_Psf128PaddedTo512(benchmark::State& state) {
    const SurfaceModel& model = ThousandActuatorModel(0);
    const SurfacePsf psf(model.Grid(), {state.range(0) / 100.0, 0.0, 0.0}, 128, 512);
    std::vector<double> squares(1000);
    for (std::size_t i = 0; i < squares.size(); ++i)
        squares[i] = static_cast<double>((i * 7) % 120) * ((i * 7) % 120);
    const std::vector<double> surface = model.SurfaceOfSquares(squares);
    double strehl = 0.0;
    for (auto _ : state)
        strehl = psf.Compute(surface, 2.0, 633e-9).Strehl;
    state.counters["psf_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["strehl"] = strehl;
}
BENCHMARK(BM_Psf128PaddedTo512)->Arg(60)->Arg(100)->Unit(benchmark::kMillisecond);

struct Inverse37 {
    std::unique_ptr<SurfaceModel> Model = std::move(SurfaceModel::Build(HexagonalMembrane(37), {Grid}).Model);
    ZernikeFitter Fitter{Model->Grid()};
};
Inverse37& ThirtySevenActuators() {
    static Inverse37 mirror;
    return mirror;
}

// The actuator influences the inverse needs, computed once per mirror.
void BM_InverseInfluences37Actuators(benchmark::State& state) {
    Inverse37& m = ThirtySevenActuators();
    for (auto _ : state) {
        SurfaceInverse inverse(*m.Model);
        benchmark::DoNotOptimize(&inverse);
    }
}
BENCHMARK(BM_InverseInfluences37Actuators)->Unit(benchmark::kMillisecond)->UseRealTime();

// The voltages for one Zernike term (argument: the term), the influences computed beforehand.
void SolveOneTerm(benchmark::State& state, const SurfaceInverse& inverse, const ZernikeFitter& fitter) {
    ZernikeCoefficients target;
    const int term = static_cast<int>(state.range(0));
    target.Terms[static_cast<std::size_t>(term)] = term == 2 ? -0.5e-6 : 0.2e-6;
    // The pupil's normal equations are made on the first request for it, once per mirror.
    bool converged = inverse.Solve(fitter, target, 200).Converged;
    for (auto _ : state)
        converged = inverse.Solve(fitter, target, 200).Converged && converged;
    state.SetLabel(converged ? ZernikeTerms[static_cast<std::size_t>(term)].Caption : "did not converge");
}

void BM_Inverse37ActuatorsOneTerm(benchmark::State& state) {
    Inverse37& m = ThirtySevenActuators();
    static const SurfaceInverse inverse(*m.Model);
    SolveOneTerm(state, inverse, m.Fitter);
}

// find_voltages as a script asks it of the 37-actuator mirror: one term over a pupil of 0.6, the
// influences and the pupil's normal equations made beforehand (once per mirror and pupil), with
// the predicted figures of the voltages found.
void BM_FindVoltages37ActuatorsOneTerm(benchmark::State& state) {
    Inverse37& m = ThirtySevenActuators();
    static const SurfaceInverse inverse(*m.Model);
    SurfaceOptics optics;
    optics.Pupil = {0.6, 0.0, 0.0};
    const SurfaceAnalysis analysis(*m.Model, optics);
    ZernikeCoefficients target;
    const int term = static_cast<int>(state.range(0));
    target.Terms[static_cast<std::size_t>(term)] = term == 2 ? -0.5e-6 : 0.2e-6;
    inverse.Solve(analysis.Fitter(), InverseRequest{target, 200, {}});
    for (auto _ : state) {
        const InverseResult r = inverse.Solve(analysis.Fitter(), InverseRequest{target, 200, {}});
        std::vector<double> volts(r.Volts.begin(), r.Volts.end());
        benchmark::DoNotOptimize(analysis.Measure(m.Model->Surface(volts)));
    }
    state.SetLabel(ZernikeTerms[static_cast<std::size_t>(term)].Caption);
}
BENCHMARK(BM_FindVoltages37ActuatorsOneTerm)
    ->Arg(2)
    ->Arg(3)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Inverse37ActuatorsOneTerm)
    ->Arg(2)
    ->Arg(0)
    ->Arg(3)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Inverse1000ActuatorsOneTerm(benchmark::State& state) {
    const SurfaceModel& model = ThousandActuatorModel(0);
    static const SurfaceInverse inverse(model);
    static const ZernikeFitter fitter(model.Grid());
    SolveOneTerm(state, inverse, fitter);
}
BENCHMARK(BM_Inverse1000ActuatorsOneTerm)
    ->Arg(2)
    ->Arg(0)
    ->Arg(3)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
