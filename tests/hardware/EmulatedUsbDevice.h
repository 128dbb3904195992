// EmulatedUsbDevice: a USB device on the umockdev bus that answers libusb's usbfs requests.
#pragma once

#include "Testbed.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct UsbEndpoint {
    std::uint8_t address;    // bit 7 set: IN
    std::uint8_t attributes; // 2: bulk, 3: interrupt
};

struct EmulatedUsbDescription {
    std::string sysName; // "1-2": bus 1, port 2; "usb1": root hub of bus 1
    int bus = 1;
    int address = 2;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::u16string manufacturer; // empty: no manufacturer string
    std::vector<UsbEndpoint> endpoints;
    bool withNode = true; // false: sysfs only, no /dev/bus/usb node
};

class EmulatedUsbDevice {
public:
    enum class Fault {
        None,
        Stall,     // the device stalls bulk OUT transfers
        Halt,      // the next bulk OUT transfer halts its endpoint: it stalls until the host clears the halt
        Short,     // the device accepts only half of each transfer
        NoAnswer,  // bulk OUT transfers never complete
        Unplugged, // the kernel refuses new transfers with ENODEV
    };

    struct BulkTransfer {
        std::uint8_t endpoint;
        std::vector<std::uint8_t> bytes;
        bool accepted = true; // false: stalled, cut short or never answered
    };

    EmulatedUsbDevice(Testbed& testbed, EmulatedUsbDescription description);
    ~EmulatedUsbDevice();
    EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
    EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

    void SetFault(Fault fault);
    std::vector<BulkTransfer> BulkTransfers() const;
    // Bulk transfers the host cancelled while they waited for an answer (libusb does so when a
    // transfer's time-out has passed).
    std::size_t Discards() const;
    // Interface requests, string reads and cleared halts, in order: "claim 0", "release 0",
    // "string 1 lang 0x0409", "clear halt 0x02".
    std::vector<std::string> Requests() const;
    std::string SysfsPath() const;

    static std::string DescriptorsHex(const EmulatedUsbDescription& description);

private:
    struct Completion {
        UMockdevIoctlData* urb; // a reference owned by this entry
        int status;
        int actualLength;
        std::vector<std::uint8_t> reply; // control IN data, after the setup packet
    };

    static gboolean HandleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    std::vector<std::uint8_t> StringDescriptor(int index, int language) const;

    EmulatedUsbDescription model_;
    GObjectPtr<UMockdevIoctlBase> handler_;
    // Shared between umockdev's handler thread and the test.
    mutable std::mutex mutex_;
    Fault fault_ = Fault::None;
    std::set<std::uint8_t> halted_; // bulk OUT endpoints that stall until cleared
    std::deque<Completion> completed_;
    std::vector<Completion> pending_;
    std::vector<BulkTransfer> bulk_;
    std::size_t discards_ = 0;
    std::vector<std::string> requests_;
};
