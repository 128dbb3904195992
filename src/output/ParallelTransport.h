// ParallelTransport: the DI and AX register sequences that put one code on one driver channel.
#pragma once

#include <cstdint>

class PortBackend;

// One channel write is a fixed sequence of data-register and control-register writes. The
// transport keeps LastAddressByte, the address last latched in DI mode, because a DI write
// re-latches it before presenting the code byte.
//
// Not thread-safe: the output thread serialises every channel write under one lock, which also
// keeps LastAddressByte consistent between the GUI thread's and the loop's writes.
class ParallelTransport {
public:
    // Highest channel and code each address mode can carry. A channel outside the range is not
    // written at all: masking it would alias it onto another channel.
    static constexpr int DIMaxChannel = 127;
    static constexpr int DIMaxCode = 0xFF;
    static constexpr int AXMaxChannel = 1023;
    static constexpr int AXMaxCode = 0xFFF;

    // port is borrowed and may be null: the port is then "not installed" and writes do nothing.
    explicit ParallelTransport(PortBackend* port = nullptr) : Port(port) {}

    void SetPort(PortBackend* port) { Port = port; }
    PortBackend* GetPort() const { return Port; }
    // Whether a port backend could be opened (the "io" driver being installed, on the old system).
    bool IsDriverInstalled() const { return Port != nullptr; }

    // Register writes. Logical control inverts lines 0, 1 and 3 (value XOR 0x0B), as the port does.
    void ControlWriteRaw(std::uint8_t value);
    void ControlWriteLogical(std::uint8_t value);
    void DataWrite(std::uint8_t value);

    // Raw control 0x02, data b, raw control 0x00; then remembers b as LastAddressByte.
    void LatchAddress(std::uint8_t b);

    // Twelve port writes; code 0..255. False (nothing written) when channel is outside 0..127,
    // code outside 0..255 or no port is installed: a wider code is never wrapped.
    bool WriteChannelDI(int code, int channel);
    // Ten port writes; code 0..4095. False (nothing written) when channel is outside 0..1023,
    // code outside 0..4095 or no port is installed.
    bool WriteChannelAX(int code, int channel);

    int LastAddressByte() const { return LastAddress; }

    // The AX address byte and code-high byte of a channel (exposed for the simulator's tests).
    static std::uint8_t AXAddressByte(int channel);
    static std::uint8_t AXHighByte(int code, int channel);

private:
    PortBackend* Port = nullptr;
    int LastAddress = 0; // low byte used
};
