// MainThreadPost: hands work from a worker thread to the program's main (GUI) thread.
#pragma once

#include <functional>

// The core's way to reach state that belongs to the main thread (the control groups, the output
// engine's voltages, the views) from a thread of its own, such as the adaptive-optics loop. The
// window and the headless program implement it on their event loop; tests may run it on theirs.
class MainThreadPost {
public:
    virtual ~MainThreadPost() = default;
    // Runs work on the main thread and returns once it has run (at once, in place, when called
    // on the main thread). False when the main thread takes no more work (the program is ending),
    // or when giveUp, asked every few milliseconds while work waits for its turn, says so (the
    // main thread may itself be waiting for the caller): work then has not run and never will.
    virtual bool RunAndWait(std::function<void()> work, const std::function<bool()>& giveUp = {}) = 0;
    // Queues work for the main thread and returns at once; dropped when the program is ending.
    virtual void Post(std::function<void()> work) = 0;
};
