// WaitUntil: a bounded wait for a condition that another thread makes true.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls pred until it holds or a generous real-time bound passes (the bound only stops a broken
// test from hanging; a passing test returns as soon as the awaited work is done).
inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
