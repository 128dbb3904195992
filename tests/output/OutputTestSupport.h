// OutputTestSupport: a settable clock, a port that records register writes, and waiting helpers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "output/OutputClock.h"
#include "platform/PortBackend.h"

// Time that moves only when told to (or by SleepMs), so nothing in a test waits for real time.
// With UsPerRead set, each NowUs reading also moves it on by that much: the time one waveform
// tick (one reading) takes on a driver of that write rate.
class FakeClock final : public OutputClock {
public:
    std::int64_t NowMs() override { return PeekUs() / 1000; }
    std::int64_t NowUs() override { return Now.load() * 1000 + Micro.fetch_add(UsPerRead.load()); }
    void SleepMs(int ms) override {
        Slept.fetch_add(ms);
        Now.fetch_add(ms);
    }
    void Advance(std::int64_t ms) { Now.fetch_add(ms); }
    // The time now, without moving it.
    std::int64_t PeekUs() const { return Now.load() * 1000 + Micro.load(); }

    std::atomic<std::int64_t> Now{1000};
    std::atomic<int> Slept{0};
    std::atomic<std::int64_t> UsPerRead{0};

private:
    std::atomic<std::int64_t> Micro{0};
};

// One register write as the port received it.
struct PortWrite {
    bool Control = false;
    std::uint8_t Value = 0;
    bool operator==(const PortWrite&) const = default;
};

inline PortWrite C(std::uint8_t v) {
    return {true, v};
}
inline PortWrite D(std::uint8_t v) {
    return {false, v};
}

// Keeps every register write in order.
class RecordingPort final : public PortBackend {
public:
    void WriteData(std::uint8_t value) override {
        std::lock_guard lock(Lock);
        Writes.push_back(D(value));
    }
    void WriteControl(std::uint8_t value) override {
        std::lock_guard lock(Lock);
        Writes.push_back(C(value));
    }
    std::string Describe() const override { return "recording port"; }

    std::vector<PortWrite> Take() {
        std::lock_guard lock(Lock);
        std::vector<PortWrite> taken;
        taken.swap(Writes);
        return taken;
    }

private:
    std::mutex Lock;
    std::vector<PortWrite> Writes;
};

inline std::filesystem::path OutputTestData() {
    return ZOLT_TEST_DATA_DIR;
}
