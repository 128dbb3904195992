// bench_bench_publish: what publishing the wavefront adds to a surface update of the demo mirror.
#include "SurfaceTestMirrors.h"
#include "app/BenchPublisher.h"
#include "surface/SurfaceModel.h"
#include "surface/SurfaceStatistics.h"
#include "surface/ZernikeFit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

using namespace surface_test;

namespace {

// The 37-actuator mirror on the default 128 x 128 grid, as the publisher's worker has it.
std::shared_ptr<const PreparedSurfaceModel> Model() {
    static const std::shared_ptr<const PreparedSurfaceModel> model = [] {
        auto prepared = std::make_shared<PreparedSurfaceModel>();
        prepared->Model = std::move(SurfaceModel::Build(HexagonalMembrane(37), {128}).Model);
        prepared->Fitter = std::make_unique<ZernikeFitter>(prepared->Model->Grid());
        return prepared;
    }();
    return model;
}

std::vector<double> Squares(int step) {
    std::vector<double> squares(37);
    for (std::size_t i = 0; i < squares.size(); ++i)
        squares[i] = static_cast<double>((i * 7 + step) % 200) * ((i * 7 + step) % 200);
    return squares;
}

// One update as the worker makes it: the solve, PV and RMS, and the Zernike fit.
void Update(const PreparedSurfaceModel& model, int step, SurfaceFrame& frame) {
    frame.Surface = model.Model->SurfaceOfSquares(Squares(step));
    frame.Statistics = MeasureSurface(frame.Surface);
    frame.Zernike = model.Fitter->Fit(frame.Surface);
}

void BM_SurfaceUpdate37(benchmark::State& state) {
    SurfaceFrame frame;
    int step = 0;
    for (auto _ : state)
        Update(*Model(), step++, frame);
    state.SetLabel("128 x 128, 37 pads");
}
BENCHMARK(BM_SurfaceUpdate37)->Unit(benchmark::kMicrosecond);

// The publisher's part: 2 x surface in micrometres, written as one seqlock frame. The counter
// percent_of_update compares it with the update above, timed on the same core meanwhile.
void BM_Publish128(benchmark::State& state) {
    char folder[] = "/tmp/zolt-bench-publish-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path file = std::filesystem::path(folder) / "zolt-bench";
    auto writer = BenchFileWriter::Open(file);
    if (!writer) {
        state.SkipWithError(writer.Error().c_str());
        return;
    }
    SurfaceFrame frame;
    frame.Source = Model();
    Update(*Model(), 0, frame);
    double published = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize((*writer)->Publish(BenchPublisher::WavefrontOf(frame)).Ok());
        published += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto start = std::chrono::steady_clock::now();
    constexpr int updates = 20;
    for (int i = 0; i < updates; ++i)
        Update(*Model(), i, frame);
    const double update =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / updates;
    state.counters["percent_of_update"] = 100 * published / static_cast<double>(state.iterations()) / update;
    writer->reset();
    std::filesystem::remove_all(folder);
    state.SetLabel("128 x 128 wavefront");
}
BENCHMARK(BM_Publish128)->Unit(benchmark::kMicrosecond);

} // namespace
