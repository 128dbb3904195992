// ChannelWriter: the parallel and USB transports behind one channel lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/DriverTable.h"
#include "output/ParallelTransport.h"
#include "output/UsbTransport.h"

class Notices;
class PortBackend;
class UsbBackend;

// How one channel write ended.
enum class SendResult { Written, Failed, Cancelled, Skipped };

// What a static update did not write (0-based driver channels).
struct UpdateResult {
    std::vector<int> NotWritten;
    bool Cancelled = false;
    std::uint64_t WritesDone = 0; // USB writes done when the update ended
};

// Every channel write runs under one lock, so that a GUI write and a loop write never
// interleave their register or packet sequences (they are multi-step transfers). Any thread.
class ChannelWriter {
public:
    // port and usb are owned and may be null (writes through them are skipped).
    ChannelWriter(std::unique_ptr<PortBackend> port, std::unique_ptr<UsbBackend> usb, std::string makerName,
                  Notices& notices, unsigned usbTimeoutMs);

    // One channel write; stop (may be empty) may end USB attempts.
    SendResult Send(const ChannelTarget& target, const std::function<bool()>& stop);
    // Writes targets in order; after a write that used all its attempts, or once halted says
    // so, the rest is not tried and is reported as not written.
    UpdateResult SendAll(const std::vector<ChannelTarget>& targets, const std::function<bool()>& halted);

    // The search for the maker's USB device (true: open), under the lock.
    bool OpenUsbDevice();
    // The operator's answer after a failed search (Retry or Cancel); asked outside the lock.
    UsbTransport::Connect AskAfterFailedConnect();

    // USB writes that succeeded so far (ends a burst of failures).
    std::uint64_t UsbWritesDone() const { return WritesDone.load(std::memory_order_acquire); }
    int LastAddressByte() const;
    bool UsbIsOpen() const;

private:
    std::unique_ptr<PortBackend> Port;
    std::unique_ptr<UsbBackend> Usb;
    mutable std::mutex Lock; // guards the transports and their state (LastAddressByte, the packet)
    ParallelTransport Parallel;
    UsbTransport UsbLink;
    std::atomic<std::uint64_t> WritesDone{0};
};
