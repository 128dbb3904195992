// fuzz_bench_file: any bytes found in the bench file, as the simulated camera reads them.
#include "platform/BenchFile.h"

#include <cmath>
#include <cstdlib>

namespace {

volatile float Sink;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Result<BenchWavefront> read = ParseBenchFile(std::span<const unsigned char>(data, size), "fuzz");
    if (!read) {
        Check(read.Error().rfind("The bench file fuzz ", 0) == 0);
        return 0;
    }
    // Whatever was taken lay inside the bytes, and the geometry is usable as it stands.
    const std::size_t points = std::size_t(read->Size) * std::size_t(read->Size);
    Check(read->Size >= 1 && read->Size <= static_cast<int>(BenchLayout::MaxSize));
    Check(read->Micrometres.size() == points);
    Check(size >= BenchLayout::HeaderBytes + points * sizeof(float));
    Check(read->Step > 0 && std::isfinite(read->PupilDiameter) && read->PupilDiameter > 0);
    Check(read->Sequence % 2 == 0);
    float sum = 0;
    for (float v : read->Micrometres) {
        Check(!std::isinf(v));
        sum += std::isnan(v) ? 0.0f : v;
    }
    Sink = sum;
    return 0;
}
