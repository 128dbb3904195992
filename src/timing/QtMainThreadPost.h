// QtMainThreadPost: the main-thread poster on the Qt event loop (window and headless program).
#pragma once

#include "platform/MainThreadPost.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// Made on the main thread; work runs there from its event loop. The work itself travels in a
// queue of this object's, under its own lock: the event posted to the main thread only wakes it
// (so nothing a worker wrote reaches the main thread through Qt's queue unseen). Shutdown() (or
// the destructor) turns away new work and frees every thread still waiting, so that the main
// thread can then join a worker that was waiting for it without a deadlock.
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
    // One piece of work: pending until the main thread takes it, or dropped.
    struct Call {
        enum class State { Pending, Running, Done, Dropped };
        std::function<void()> Work;
        State Now = State::Pending;
    };
    // Receives the wake-up events on the main thread.
    class Receiver final : public QObject {
    public:
        explicit Receiver(QtMainThreadPost& owner) : Owner(owner) {}

    protected:
        void customEvent(QEvent*) override { Owner.RunQueued(); }

    private:
        QtMainThreadPost& Owner;
    };
    void Queue(std::shared_ptr<Call> call); // with Lock held
    void RunQueued();                       // main thread

    Receiver Wake{*this};
    std::mutex Lock;
    std::condition_variable Changed;
    bool Closed = false;                       // guarded by Lock
    std::deque<std::shared_ptr<Call>> Pending; // guarded by Lock
};
