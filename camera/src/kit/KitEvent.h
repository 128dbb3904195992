// KitEvent: an auto-reset event with a timed wait, the attach signal between kit and library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class KitEvent {
public:
    void Signal() {
        std::lock_guard lock(Mutex);
        Signalled = true;
        Changed.notify_all();
    }

    // True when signalled within the time; the signal is consumed.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(Mutex);
        if (!Changed.wait_for(lock, timeout, [this] { return Signalled; }))
            return false;
        Signalled = false;
        return true;
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Signalled = false;
};
