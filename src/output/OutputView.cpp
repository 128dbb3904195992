// OutputView: the defaults, which show nothing.
#include "output/OutputView.h"

#include <chrono>
#include <thread>

void OutputView::ShowOutputStatus(const std::string&) {}

void OutputView::ShowOutputFailing(bool) {}

void OutputView::WaveformStopped() {}

void OutputView::BeginOutputWait(const std::string&) {}

// Blocks the calling thread, handling no events meanwhile; the constant true means this default
// never reports a cancel.
bool OutputView::WaitOutput(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

void OutputView::EndOutputWait() {}
