// UpdateMailbox: a USB update handed from the GUI thread to the output loop, and its result.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "output/ChannelWriter.h"

class OutputView;

// A USB write can take ten attempts of 10 s each, so a USB update is handed to the loop, which
// writes it between its own work, while the GUI waits here. When that takes longer than a
// moment the view's dialog keeps the window answering, and its Cancel ends the attempts.
//
// One lock guards the posted codes and the result. Posted is raised before the loop is woken
// (wake takes the loop's change lock), so that the idle loop's wait sees it.
class UpdateMailbox {
public:
    struct WaitTimes {
        int DelayMs = 250; // how long the GUI waits before the view's dialog opens
        int SliceMs = 40;  // the slices it then waits in while it goes on handling events
    };

    UpdateMailbox(std::function<void()> wakeLoop, WaitTimes times);

    // The wait dialog's texts: while the loop writes, and once Cancel waits for the transfer
    // under way (at most one time-out).
    static constexpr const char* WriteWaitText = "Waiting for the USB driver to take the voltages";
    static constexpr const char* WriteCancellingText =
        "Cancelling: waiting for the transfer under way to end";

    // GUI thread: posts codes and waits for the loop's result; view may be null (the wait then
    // blocks until the update ends).
    UpdateResult Deliver(std::vector<int> codes, OutputView* view);

    // Loop thread: whether an update waits, the codes to write (once), and their result.
    bool Posted() const { return Waiting.load(std::memory_order_acquire); }
    std::optional<std::vector<int>> Take();
    void Finish(UpdateResult result);
    // The wait dialog's Cancel.
    bool Cancelled() const { return Cancel.load(std::memory_order_acquire); }

private:
    std::function<void()> Wake;
    const WaitTimes Times;
    std::mutex Lock;
    std::condition_variable Done;
    std::optional<std::vector<int>> Codes;
    std::optional<UpdateResult> Result;
    std::atomic<bool> Waiting{false};
    std::atomic<bool> Cancel{false};
};
