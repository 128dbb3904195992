// QtMainThreadPost: the main-thread poster on the Qt event loop (window and headless program).
#pragma once

#include "platform/MainThreadPost.h"

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Made on the main thread; work runs there from its event loop. Shutdown() (or the destructor)
// turns away new work and frees every thread still waiting, so that the main thread can then
// join a worker that was waiting for it without a deadlock.
class QtMainThreadPost final : public MainThreadPost {
public:
    QtMainThreadPost();
    ~QtMainThreadPost() override;
    QtMainThreadPost(const QtMainThreadPost&) = delete;
    QtMainThreadPost& operator=(const QtMainThreadPost&) = delete;

    bool RunAndWait(std::function<void()> work, const std::function<bool()>& giveUp = {}) override;
    void Post(std::function<void()> work) override;
    void Shutdown();

private:
    // One piece of work waited for: pending until the event loop takes it or Shutdown drops it.
    struct Call {
        enum class State { Pending, Running, Done, Dropped };
        std::function<void()> Work;
        State Now = State::Pending;
    };
    void Run(const std::shared_ptr<Call>& call);

    QObject Context; // lives on the main thread; queued work is run in its name
    std::mutex Lock;
    std::condition_variable Changed;
    bool Closed = false;                      // guarded by Lock
    std::vector<std::shared_ptr<Call>> Calls; // not yet done, guarded by Lock
};
