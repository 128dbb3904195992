// QtMainThreadPost: work queued for the main thread's event loop, waited for or not.
#include "timing/QtMainThreadPost.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>

namespace {
const QEvent::Type WakeEvent = static_cast<QEvent::Type>(QEvent::User + 27);
} // namespace

QtMainThreadPost::QtMainThreadPost() = default;

QtMainThreadPost::~QtMainThreadPost() {
    Shutdown();
}

void QtMainThreadPost::Shutdown() {
    std::lock_guard guard(Lock);
    Closed = true;
    for (const std::shared_ptr<Call>& call : Pending)
        call->Now = Call::State::Dropped;
    Pending.clear();
    Changed.notify_all();
}

void QtMainThreadPost::Queue(std::shared_ptr<Call> call) {
    Pending.push_back(std::move(call));
    QCoreApplication::postEvent(&Wake, new QEvent(WakeEvent));
}

bool QtMainThreadPost::RunAndWait(std::function<void()> work, const std::function<bool()>& giveUp) {
    if (QThread::currentThread() == Wake.thread()) {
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
    Queue(call);
    const auto finished = [&] { return call->Now == Call::State::Done || call->Now == Call::State::Dropped; };
    while (!Changed.wait_for(guard, std::chrono::milliseconds(5), finished)) {
        if (call->Now != Call::State::Pending || !giveUp)
            continue;
        guard.unlock();
        const bool stop = giveUp();
        guard.lock();
        if (stop && call->Now == Call::State::Pending)
            call->Now = Call::State::Dropped; // RunQueued skips it
    }
    return call->Now == Call::State::Done;
}

void QtMainThreadPost::Post(std::function<void()> work) {
    auto call = std::make_shared<Call>();
    call->Work = std::move(work);
    std::lock_guard guard(Lock);
    if (!Closed)
        Queue(std::move(call));
}

void QtMainThreadPost::RunQueued() {
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard guard(Lock);
            while (!Pending.empty() && !call) {
                call = std::move(Pending.front());
                Pending.pop_front();
                if (call->Now != Call::State::Pending)
                    call.reset();
            }
            if (!call)
                return;
            call->Now = Call::State::Running;
        }
        call->Work();
        std::lock_guard guard(Lock);
        call->Now = Call::State::Done;
        Changed.notify_all();
    }
}
