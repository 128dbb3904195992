// QtMainThreadPost: work queued to the main thread's event loop, waited for or not.
#include "timing/QtMainThreadPost.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>

QtMainThreadPost::QtMainThreadPost() = default;

QtMainThreadPost::~QtMainThreadPost() {
    Shutdown();
}

void QtMainThreadPost::Shutdown() {
    std::lock_guard guard(Lock);
    Closed = true;
    for (const std::shared_ptr<Call>& call : Calls)
        if (call->Now == Call::State::Pending)
            call->Now = Call::State::Dropped;
    Calls.clear();
    Changed.notify_all();
}

bool QtMainThreadPost::RunAndWait(std::function<void()> work, const std::function<bool()>& giveUp) {
    if (QThread::currentThread() == Context.thread()) {
        {
            std::lock_guard guard(Lock);
            if (Closed)
                return false;
        }
        work();
        return true;
    }
    auto call = std::make_shared<Call>();
    call->Work = std::move(work);
    std::unique_lock guard(Lock);
    if (Closed)
        return false;
    Calls.push_back(call);
    QMetaObject::invokeMethod(
        &Context, [this, call] { Run(call); }, Qt::QueuedConnection);
    const auto finished = [&] { return call->Now == Call::State::Done || call->Now == Call::State::Dropped; };
    while (!Changed.wait_for(guard, std::chrono::milliseconds(5), finished)) {
        if (call->Now != Call::State::Pending || !giveUp)
            continue;
        guard.unlock();
        const bool stop = giveUp();
        guard.lock();
        if (stop && call->Now == Call::State::Pending) {
            call->Now = Call::State::Dropped;
            Calls.erase(std::remove(Calls.begin(), Calls.end(), call), Calls.end());
        }
    }
    return call->Now == Call::State::Done;
}

void QtMainThreadPost::Post(std::function<void()> work) {
    std::lock_guard guard(Lock);
    if (Closed)
        return;
    QMetaObject::invokeMethod(
        &Context,
        [this, work = std::move(work)] {
            {
                std::lock_guard inner(Lock);
                if (Closed)
                    return;
            }
            work();
        },
        Qt::QueuedConnection);
}

void QtMainThreadPost::Run(const std::shared_ptr<Call>& call) {
    {
        std::lock_guard guard(Lock);
        if (call->Now != Call::State::Pending)
            return;
        call->Now = Call::State::Running;
    }
    call->Work();
    std::lock_guard guard(Lock);
    call->Now = Call::State::Done;
    Calls.erase(std::remove(Calls.begin(), Calls.end(), call), Calls.end());
    Changed.notify_all();
}
