// OutputClock: the time source of the output thread, replaceable so tests need not wait.
#pragma once

#include <cstdint>

// Time and sleeping as the output engine uses them: the write-rate test is measured with NowMs,
// the waveform's phase and period with NowUs, the short pause after a too-fast test uses SleepMs.
// Implementations must be callable from any thread.
class OutputClock {
public:
    virtual ~OutputClock() = default;

    // A monotonic time in milliseconds (only differences are used).
    virtual std::int64_t NowMs() = 0;
    // The same clock in microseconds (a clock without a finer reading gives NowMs in them).
    virtual std::int64_t NowUs() { return NowMs() * 1000; }
    virtual void SleepMs(int ms) = 0;
};

// The real clock: std::chrono::steady_clock and std::this_thread::sleep_for. A monotonic clock
// rather than the time of day, so that a clock adjustment never gives a negative or huge period.
class SteadyOutputClock final : public OutputClock {
public:
    std::int64_t NowMs() override;
    std::int64_t NowUs() override;
    void SleepMs(int ms) override;
};

// The one process-wide steady clock, used when a caller supplies none.
OutputClock& DefaultOutputClock();
