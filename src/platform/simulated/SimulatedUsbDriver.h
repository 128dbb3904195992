// SimulatedUsbDriver: USB mirror-driver devices that decode the 256-byte channel packets.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/UsbBackend.h"

// A set of simulated USB devices with the configured vendor and product IDs, as the libusb
// backend would enumerate them. Each device has a manufacturer string, optionally a bulk OUT
// endpoint, and a table of the code each of its 640 channels holds.
//
// A device decodes every 256-byte packet as the driver firmware does: code bits 0..7 in byte 0,
// 0x80 | code bits 8..11 in byte 1, channel mod 40 in byte 2 bits 0..5 with 0x40 (even half) or
// 0x80 (odd half), 0x80 | block of 80 in byte 3, bytes 4..255 zero. A transfer of another length
// or a packet with a marker bit wrong, both or neither half bit set, a position above 39, a block
// above 7 or a non-zero tail is received but rejected: no channel changes and the rejection is
// counted.
//
// Faults: a device can be unplugged (it leaves the enumeration; an open handle stays open but
// every transfer fails at once, as libusb reports a vanished device) and plugged in again (its
// old handle stays dead until it is opened again); transfers can be made to fail or to time out
// (a time-out takes the full time-out, through the injectable sleep); the device can stall its
// bulk OUT endpoint, which then stays halted, taking nothing, until the host clears the halt.
//
// Thread-safe: every member may be called from any thread.
class SimulatedUsbDriver final : public UsbBackend {
public:
    static constexpr int Channels = 640;
    static constexpr std::size_t PacketSize = 256;

    struct DeviceDescription {
        std::u16string Manufacturer;
        bool HasBulkOut = true;
    };

    // The first ten characters of the simulated mirror driver's manufacturer string: the value
    // ZOLT.ini's [USB] MakerName must have for the simulated backend.
    static constexpr const char* SimulatedMakerName = "Quillvarek";

    // The devices of the demo and of a fresh simulated backend: a device of another maker that
    // shares the IDs first, then the mirror driver ("Quillvarek Optics HV Driver").
    static std::vector<DeviceDescription> DefaultDevices();

    explicit SimulatedUsbDriver(std::vector<DeviceDescription> devices);

    // ---- UsbBackend ----
    int DeviceCount() override;
    bool Open(int index) override;
    void Close() override;
    bool IsOpen() const override;
    std::u16string ManufacturerString() const override;
    bool HasBulkOut() const override;
    Transfer SendBulkOut(const std::uint8_t* data, std::size_t length, unsigned timeoutMs) override;
    bool ClearHalt() override;
    std::string Describe() const override;

    // ---- Inspection and fault injection (device = index in the constructor's list) ----
    int DeviceTotal() const;
    int Code(int device, int channel) const; // -1 for an unknown device or channel
    std::uint64_t Loads(int device, int channel) const;
    std::uint64_t Accepted(int device) const;   // packets decoded
    std::uint64_t Rejected(int device) const;   // packets received but malformed
    std::uint64_t Attempts(int device) const;   // BulkOut calls that reached the device's handle
    std::uint64_t HaltClears(int device) const; // halts the host cleared
    bool Halted(int device) const;
    int OpenDevice() const; // device index of the open handle, -1 when none

    void Unplug(int device);
    void Plug(int device);
    // The next n transfers to the device fail at once / time out; -1: all of them until changed.
    void FailTransfers(int device, int n);
    void TimeOutTransfers(int device, int n);
    // The next n transfers to the device stall: each halts the endpoint again (-1: all of them).
    void StallTransfers(int device, int n);
    // How a time-out spends its time (default: really sleeping timeoutMs).
    void SetSleep(std::function<void(unsigned ms)> sleep);
    // Faults without a test to inject them, for long runs of the whole program: every periodMs
    // the next transfer to the open device meets one fault, chosen from seed's sequence: one to
    // three failed transfers, a stall, a time-out, or an unplug with the device plugged in again
    // periodMs / 2 later. periodMs 0 ends the schedule (a device it unplugged is back at once).
    void ScheduleFaults(unsigned periodMs, unsigned seed);
    // Reads "PERIOD_MS[,SEED]" (as the ZOLT_SIMULATED_USB_FAULTS variable holds it); false when
    // the text is no such value.
    static bool ParseFaultSchedule(const char* text, unsigned& periodMs, unsigned& seed);

    // Decodes one packet: true with channel and code when the firmware would accept it.
    static bool DecodePacket(const std::uint8_t* data, std::size_t length, int& channel, int& code);

private:
    struct Device {
        DeviceDescription Description;
        bool Present = true;
        unsigned Generation = 0; // bumped by Unplug: older handles are dead
        int FailNext = 0;
        int TimeOutNext = 0;
        int StallNext = 0;
        bool Halted = false;
        std::uint64_t HaltClears = 0;
        std::uint64_t Accepted = 0;
        std::uint64_t Rejected = 0;
        std::uint64_t Attempts = 0;
        std::array<int, Channels> Codes{};
        std::array<std::uint64_t, Channels> LoadCount{};
    };

    std::vector<int> PresentLocked() const;
    void RunScheduleLocked(bool transfer);

    mutable std::mutex Lock;
    std::vector<Device> Devices;
    int OpenIndex = -1;          // index into Devices
    unsigned OpenGeneration = 0; // generation of the device when it was opened
    std::function<void(unsigned)> Sleep;

    unsigned FaultPeriodMs = 0;
    std::uint32_t FaultState = 0;
    std::chrono::steady_clock::time_point NextFault;
    int UnpluggedDevice = -1;
    std::chrono::steady_clock::time_point ReplugAt;
};
