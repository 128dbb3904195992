// FftwPlans: square single-precision FFTW transforms, planned once per size for the whole library.
#pragma once

#include <complex>
#include <cstddef>

// An N x N complex buffer with FFTW's alignment.
class FftwBuffer {
public:
    explicit FftwBuffer(int n);
    ~FftwBuffer();
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;

    int Size() const { return N; }
    std::complex<float>* Data() { return Values; }
    const std::complex<float>* Data() const { return Values; }
    std::complex<float>& At(int row, int column) { return Values[std::size_t(row) * N + column]; }

private:
    int N;
    std::complex<float>* Values;
};

// FFTW's planner is not thread-safe, its plans' execution on other buffers is: plans are made
// under one lock and kept for the life of the library, one per size and direction.
namespace FftwPlans {
enum class Direction { Forward, Backward };
// In place, unnormalised (the sum with exp(-i...) forward, exp(+i...) backward).
void Execute(FftwBuffer& buffer, Direction direction);
} // namespace FftwPlans
