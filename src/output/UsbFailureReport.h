// UsbFailureReport: what the operator is told when USB writes fail, and the failing indicator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Notices;
class OutputView;

// Why driver channels were not written.
enum class WriteFailure {
    Update,    // a static update: a write used all its attempts, the rest were not tried
    Cancelled, // the operator cancelled a static update that was taking long
    Waveform,  // a waveform write used all its attempts: the waveform was stopped
    SpeedTest, // a write of the write-rate test used all its attempts: the test was stopped
};

// GUI thread only. Every failure shows a status line at once. A burst of failures, from the
// first one to the next write that succeeds, brings one message and keeps the driver indicator
// showing that output is failing; a stopped waveform is always told, burst or not.
class UsbFailureReport {
public:
    explicit UsbFailureReport(Notices& notices) : Notice(notices) {}

    // May be null (messages only).
    void SetView(OutputView* view) { View = view; }

    // channels: the 0-based driver channels not written. writesDone: the engine's count of USB
    // writes that succeeded, taken when the failure happened.
    void Failed(WriteFailure what, std::vector<int> channels, std::uint64_t writesDone);
    // Ends a burst once more USB writes have succeeded than at its last failure.
    void Check(std::uint64_t writesDone);
    // Ends a burst whatever the count: the USB driver is no longer the one in use.
    void End();
    bool Failing() const { return Burst; }

    static constexpr const char* Caption = "ZOLT -- USB";
    // The driver indicator's hint while output is failing.
    static constexpr const char* FailingHint =
        "USB output is failing: channels were not written. Check the USB "
        "cable and the driver's power, then choose the driver again.";
    static constexpr const char* Advice =
        "Check the USB cable and the driver's power, then choose the driver "
        "again on the Driver Setup page.";

    static std::string MessageText(WriteFailure what, std::vector<int> channels);
    static std::string StatusText(WriteFailure what, std::size_t channels);
    // 1-based channel numbers, ascending, runs as ranges: "3-8, 12".
    static std::string ChannelList(std::vector<int> channels);

private:
    Notices& Notice;
    OutputView* View = nullptr;
    bool Burst = false;
    std::uint64_t WritesAtFailure = 0;
};
