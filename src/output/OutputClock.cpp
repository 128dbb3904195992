// OutputClock: the steady clock implementation.
#include "output/OutputClock.h"

#include <chrono>
#include <thread>

std::int64_t SteadyOutputClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t SteadyOutputClock::NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyOutputClock::SleepMs(int ms) {
    // Zero and negative times return at once.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

OutputClock& DefaultOutputClock() {
    // Built on the first call; C++ guarantees a single initialization even when several threads
    // arrive together.
    static SteadyOutputClock clock;
    return clock;
}
