// UsbTransport: the USB driver connection, device recognition and the 256-byte channel packet.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Notices.h"

class UsbBackend;

// One USB device connection per process. The driver device is recognised by the first ten
// characters of its manufacturer string (MakerName, a setting of ZOLT.ini). Every channel update
// is one 256-byte bulk transfer whose first four bytes carry code and channel.
//
// Not thread-safe: ConnectUsb runs on the GUI thread with the output loop idle, and channel
// writes are serialised by the output thread's channel lock (the packet buffer is shared).
class UsbTransport {
public:
    static constexpr std::size_t PacketSize = 256;
    static constexpr int MaxChannel = 639; // 8 blocks of 80 channels
    static constexpr int MaxCode = 0xFFF;
    static constexpr int MakerNameLength = 10;
    static constexpr int WriteAttempts = 10;
    static constexpr unsigned DefaultTimeoutMs = 10000;

    static constexpr const char* NoUsbCaption = "ZOLT -- No USB";
    static constexpr const char* NoUsbText = "Unable to Establish USB Communication.";

    // backend is borrowed and may be null (no USB support at all: never open). Creating the
    // connection opens candidate 0 when one is present, as the vendor library did.
    UsbTransport(UsbBackend* backend, std::string makerName, Notices& notices);

    // How a search for the maker's device ended: Ok (it is open), or the operator's answer after a
    // failed one (Retry or Cancel), the device then closed.
    enum class Connect { Ok, Retry, Cancel };

    // Ok when the maker's device is open; otherwise the operator is asked, and the answer is returned.
    Connect ConnectUsb();
    // The two halves of ConnectUsb, for a caller that must not hold its channel lock while the
    // operator answers: the search (true: the maker's device is open; false: closed) ...
    bool OpenMakerDevice();
    // ... and the question after a failed search (Retry or Cancel).
    Connect AskAfterFailedConnect();

    bool IsOpen() const;

    // How a channel write ended: Written (a transfer completed), Failed (every attempt failed),
    // Cancelled (stop said so between two attempts) or NotSent (nothing to send it to).
    enum class WriteResult { Written, Failed, Cancelled, NotSent };

    // Fills the packet and sends it, at most WriteAttempts times, stopping at the first success.
    // A transfer that stalls has the endpoint's halt cleared before the next attempt. stop (may
    // be empty) is asked before every attempt after the first. Nothing is sent when channel is
    // outside 0..639, code outside 0..4095, or no device with a bulk OUT endpoint is open. The
    // caller reports what was not written: the packet protocol has no answer of its own.
    WriteResult Write(int code, int channel, const std::function<bool()>& stop);
    // Write without a stop; true when a transfer completed.
    bool WriteChannel(int code, int channel) { return Write(code, channel, {}) == WriteResult::Written; }

    // Bytes 0..3 of the packet for a code and channel (the code keeps its low 12 bits).
    static std::array<std::uint8_t, 4> PacketHeader(int code, int channel);

    const std::array<std::uint8_t, PacketSize>& Packet() const { return Buffer; }

    // Per-transfer time-out handed to the backend; 10 000 ms unless shortened (tests).
    void SetTimeoutMs(unsigned ms) { TimeoutMs = ms; }
    unsigned GetTimeoutMs() const { return TimeoutMs; }

    const std::string& MakerName() const { return Maker; }
    UsbBackend* Backend() const { return Usb; }

private:
    UsbBackend* Usb = nullptr;
    std::string Maker;
    Notices& Notice;
    unsigned TimeoutMs = DefaultTimeoutMs;
    std::array<std::uint8_t, PacketSize> Buffer{};
};
