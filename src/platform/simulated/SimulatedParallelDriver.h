// SimulatedParallelDriver: a parallel port with a DI and an AX mirror driver on its wires.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/PortBackend.h"

// Receives the register writes a real port would receive and decodes them with the latch logic of
// the two driver kinds, each keeping a table of the code every channel holds:
//
//  - DI driver (8-bit codes, channels 0..127): raw control bit 1 clocks the data lines into the
//    address latch, bit 0 into the code latch, each at the end of its pulse (the falling edge).
//    Address bit 7 clear enables the addressed channel, whose output then follows the code latch;
//    bit 7 set disables every channel.
//  - AX driver (12-bit codes, channels 0..1023): the port inverts control lines 0, 1 and 3, so
//    the driver sees register XOR 0x0B. The end of a pulse on line 2 latches the address byte, on
//    line 0 the code's low byte, on line 1 the high byte (code bits 8..11, channel bits 0..2);
//    the high byte completes the transfer and loads the addressed channel.
//
// Both drivers listen at once, as if either could be plugged in, so one simulated port serves
// DI and AX driver files alike; each table shows what that driver would hold. The port starts
// with data 0 and control 0x0B (every line at rest for both drivers).
//
// Writes come from one thread at a time (the output engine serialises them); the tables and
// counters may be read from any thread at any time.
class SimulatedParallelDriver final : public PortBackend {
public:
    static constexpr int DIChannels = 128;
    static constexpr int AXChannels = 1024;

    // writeDelayNs: time modelled per register write (busy wait), 0 for none.
    explicit SimulatedParallelDriver(int writeDelayNs = 0);

    void WriteData(std::uint8_t value) override;
    void WriteControl(std::uint8_t value) override;
    std::string Describe() const override;

    // The code a channel holds (0 at power-up); -1 for a channel the driver does not have.
    int DICode(int channel) const;
    int AXCode(int channel) const;
    // How many times a channel was loaded (lets tests see that nothing else was touched).
    std::uint64_t DILoads(int channel) const;
    std::uint64_t AXLoads(int channel) const;

    std::uint64_t RegisterWrites() const { return Writes.load(std::memory_order_relaxed); }
    std::uint8_t DataRegister() const { return Data.load(std::memory_order_relaxed); }
    std::uint8_t ControlRegister() const { return Control.load(std::memory_order_relaxed); }
    // The DI address latch (bit 7 set = no channel enabled).
    std::uint8_t DIAddressLatch() const { return DIAddress.load(std::memory_order_relaxed); }

    int WriteDelayNs() const { return DelayNs; }

private:
    void Delay() const;
    void LoadDI(int channel, int code);
    void LoadAX(int channel, int code);

    const int DelayNs;
    std::atomic<std::uint64_t> Writes{0};
    std::atomic<std::uint8_t> Data{0};
    std::atomic<std::uint8_t> Control{0x0B};

    // DI latches.
    std::atomic<std::uint8_t> DIAddress{0x80};
    std::uint8_t DICodeLatch = 0;
    // AX latches.
    std::uint8_t AXAddress = 0;
    std::uint8_t AXLow = 0;

    std::array<std::atomic<int>, DIChannels> DITable{};
    std::array<std::atomic<int>, AXChannels> AXTable{};
    std::array<std::atomic<std::uint64_t>, DIChannels> DICount{};
    std::array<std::atomic<std::uint64_t>, AXChannels> AXCount{};
};
