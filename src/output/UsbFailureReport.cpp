// UsbFailureReport: the texts of failed USB writes and the burst that one message covers.
#include "output/UsbFailureReport.h"

#include <algorithm>

#include "output/OutputView.h"
#include "output/UsbTransport.h"
#include "platform/Notices.h"

// Works on its own sorted copy without duplicates, so callers may pass channels in any order.
// 0-based 11, 2, 3, 4, 5, 6, 7, 3 become 2 to 7 and 11, printed one higher as "3-8, 12". An empty
// list gives an empty text.
std::string UsbFailureReport::ChannelList(std::vector<int> channels) {
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    std::string text;
    for (std::size_t i = 0; i < channels.size();) {
        // The inner loop extends end while the numbers stay consecutive. The outer loop then
        // resumes at end + 1, so a run is printed once; two neighbours already count as a run, as
        // in "3-4".
        std::size_t end = i;
        while (end + 1 < channels.size() && channels[end + 1] == channels[end] + 1)
            ++end;
        if (!text.empty())
            text += ", ";
        text += std::to_string(channels[i] + 1);
        if (end > i)
            text += "-" + std::to_string(channels[end] + 1);
        i = end + 1;
    }
    return text;
}

std::string UsbFailureReport::MessageText(WriteFailure what, std::vector<int> channels) {
    const std::string attempts = std::to_string(UsbTransport::WriteAttempts) + " attempts";
    const std::string notWritten = "Driver channels not written: " + ChannelList(std::move(channels)) + ".";
    const std::string shown = " The mirror may not have the voltages shown. ";
    switch (what) {
    case WriteFailure::Cancelled:
        return "The USB write was cancelled. " + notWritten + shown + Advice;
    case WriteFailure::Waveform:
        return "The USB driver did not accept a waveform write after " + attempts +
               ", so the waveform was stopped. " + notWritten + " " + Advice;
    case WriteFailure::SpeedTest:
        return "The USB driver did not accept a write of the write-rate test after " + attempts +
               ", so the test was stopped. " + notWritten + " " + Advice;
    case WriteFailure::Update:
        break;
    }
    return "The USB driver did not accept a write after " + attempts + ". " + notWritten + shown + Advice;
}

std::string UsbFailureReport::StatusText(WriteFailure what, std::size_t channels) {
    const std::string count = std::to_string(channels) + (channels == 1 ? " channel" : " channels");
    switch (what) {
    case WriteFailure::Cancelled:
        return "USB write cancelled: " + count + " not written";
    case WriteFailure::Waveform:
        return "Waveform stopped: USB write failed";
    case WriteFailure::SpeedTest:
        return "Write-rate test stopped: USB write failed";
    case WriteFailure::Update:
        break;
    }
    return "USB write failed: " + count + " not written";
}

void UsbFailureReport::Failed(WriteFailure what, std::vector<int> channels, std::uint64_t writesDone) {
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    if (View != nullptr)
        View->ShowOutputStatus(StatusText(what, channels.size()));
    // Decided before Burst is set below; otherwise the first failure of a burst would count as
    // already told and bring no message.
    const bool told = Burst && what != WriteFailure::Waveform;
    // Renewed on each failure, even one that brings no message, so a burst ends only on a write
    // that succeeds after the latest failure.
    WritesAtFailure = writesDone;
    if (!Burst) {
        Burst = true;
        if (View != nullptr)
            View->ShowOutputFailing(true);
    }
    // The message comes last, after the burst state and the indicator are set, so whatever runs
    // while it is shown finds them up to date.
    if (!told)
        Notice.ShowMessage(Caption, MessageText(what, std::move(channels)));
}

void UsbFailureReport::Check(std::uint64_t writesDone) {
    // The comparison is strict: after a failure at 40 successful writes, a count of 40 keeps the
    // burst and 41 ends it.
    if (writesDone > WritesAtFailure)
        End();
}

void UsbFailureReport::End() {
    if (!Burst)
        return;
    Burst = false;
    if (View != nullptr)
        View->ShowOutputFailing(false);
}
