// UpdateMailbox: posting a USB update to the loop and waiting for it in the view's dialog.
#include "output/UpdateMailbox.h"

#include <algorithm>
#include <chrono>

#include "output/OutputView.h"

UpdateMailbox::UpdateMailbox(std::function<void()> wakeLoop, WaitTimes times)
    : Wake(std::move(wakeLoop)), Times(times) {}

UpdateResult UpdateMailbox::Deliver(std::vector<int> codes, OutputView* view) {
    Cancel.store(false, std::memory_order_release);
    {
        std::lock_guard lock(Lock);
        Codes = std::move(codes);
        Result.reset();
    }
    Waiting.store(true, std::memory_order_release);
    Wake();

    std::unique_lock lock(Lock);
    const auto finished = [this] { return Result.has_value(); };
    if (view == nullptr) {
        Done.wait(lock, finished);
    } else if (!Done.wait_for(lock, std::chrono::milliseconds(Times.DelayMs), finished)) {
        // Longer than a moment: the window goes on answering while the loop writes. No lock is
        // held here, since handlers run meanwhile.
        lock.unlock();
        view->BeginOutputWait(WriteWaitText);
        for (;;) {
            {
                std::lock_guard check(Lock);
                if (Result)
                    break;
            }
            if (!view->WaitOutput(std::max(1, Times.SliceMs)))
                Cancel.store(true, std::memory_order_release);
        }
        view->EndOutputWait();
        lock.lock();
    }
    UpdateResult result = std::move(*Result);
    Result.reset();
    return result;
}

std::optional<std::vector<int>> UpdateMailbox::Take() {
    if (!Waiting.load(std::memory_order_acquire))
        return std::nullopt;
    std::lock_guard lock(Lock);
    if (!Codes)
        return std::nullopt;
    std::optional<std::vector<int>> codes = std::move(Codes);
    Codes.reset();
    Waiting.store(false, std::memory_order_release);
    return codes;
}

void UpdateMailbox::Finish(UpdateResult result) {
    {
        std::lock_guard lock(Lock);
        Result = std::move(result);
    }
    Done.notify_all();
}
