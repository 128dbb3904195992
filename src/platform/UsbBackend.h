// UsbBackend: the USB driver devices of the mirror, as the USB transport uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The candidate driver devices (selected by the configured vendor and product IDs), one of which
// may be open at a time. Implementations: libusb and the simulated USB driver.
class UsbBackend {
public:
    virtual ~UsbBackend() = default;

    // Number of candidate devices present now (enumerates again on every call).
    virtual int DeviceCount() = 0;

    // Closes any open device, then opens candidate index; false when that fails.
    virtual bool Open(int index) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // The open device's manufacturer string descriptor as UTF-16 units (empty when none or closed).
    virtual std::u16string ManufacturerString() const = 0;

    // Whether the open device has a bulk OUT endpoint (the first one is used).
    virtual bool HasBulkOut() const = 0;

    // How one bulk OUT transfer ended. Stalled: the device halted the endpoint; every later
    // transfer stalls too until the host clears the halt (ClearHalt).
    enum class Transfer { Done, Failed, Stalled };

    // One bulk OUT transfer on the first bulk OUT endpoint; Done only when all bytes were sent
    // within timeoutMs.
    virtual Transfer SendBulkOut(const std::uint8_t* data, std::size_t length, unsigned timeoutMs) = 0;
    bool BulkOut(const std::uint8_t* data, std::size_t length, unsigned timeoutMs) {
        return SendBulkOut(data, length, timeoutMs) == Transfer::Done;
    }

    // Clears a halt of the bulk OUT endpoint (libusb_clear_halt); false when that fails.
    virtual bool ClearHalt() = 0;

    virtual std::string Describe() const = 0;
};
