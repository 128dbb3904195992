// FftwPlans: square single-precision FFTW transforms, planned once per size for the whole library.
#include "kit/FftwPlans.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>
#include <utility>

FftwBuffer::FftwBuffer(int n) : N(n) {
    Values = reinterpret_cast<std::complex<float>*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(n) * n));
    if (Values == nullptr)
        throw std::bad_alloc();
    for (std::size_t i = 0; i < std::size_t(n) * n; ++i)
        Values[i] = 0;
}

FftwBuffer::~FftwBuffer() {
    fftwf_free(Values);
}

namespace {

// The plans of the process, destroyed with FFTW's own tables when it ends (or the library is
// unloaded), so that leak checkers see nothing left.
struct PlanStore {
    std::mutex Lock;
    std::map<std::pair<int, int>, fftwf_plan> Plans;
    ~PlanStore() {
        for (auto& [key, plan] : Plans)
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
        fftwf_cleanup();
    }
};

} // namespace

namespace FftwPlans {

void Execute(FftwBuffer& buffer, Direction direction) {
    static PlanStore store;
    const int sign = direction == Direction::Forward ? FFTW_FORWARD : FFTW_BACKWARD;
    fftwf_plan plan;
    {
        std::lock_guard guard(store.Lock);
        fftwf_plan& known = store.Plans[{buffer.Size(), sign}];
        if (known == nullptr) {
            // FFTW_ESTIMATE: planned at once and the same on every run, so a seed gives the same
            // frame in every process (a measured plan may choose another algorithm each time).
            FftwBuffer scratch(buffer.Size());
            auto* data = reinterpret_cast<fftwf_complex*>(scratch.Data());
            known = fftwf_plan_dft_2d(buffer.Size(), buffer.Size(), data, data, sign, FFTW_ESTIMATE);
        }
        plan = known;
    }
    auto* data = reinterpret_cast<fftwf_complex*>(buffer.Data());
    fftwf_execute_dft(plan, data, data);
}

} // namespace FftwPlans
