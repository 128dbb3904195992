// ParallelTransport: the DI and AX register sequences.
#include "output/ParallelTransport.h"

#include "platform/PortBackend.h"

namespace {
// The port inverts control lines 0, 1 and 3; a logical 1 on them needs a 0 bit.
constexpr std::uint8_t ControlInversion = 0x0B;
} // namespace

void ParallelTransport::ControlWriteRaw(std::uint8_t value) {
    if (Port)
        Port->WriteControl(value);
}

void ParallelTransport::ControlWriteLogical(std::uint8_t value) {
    ControlWriteRaw(static_cast<std::uint8_t>(value ^ ControlInversion));
}

void ParallelTransport::DataWrite(std::uint8_t value) {
    if (Port)
        Port->WriteData(value);
}

void ParallelTransport::LatchAddress(std::uint8_t b) {
    ControlWriteRaw(0x02);
    DataWrite(b);
    ControlWriteRaw(0x00);
    LastAddress = b;
}

bool ParallelTransport::WriteChannelDI(int code, int channel) {
    if (!Port || channel < 0 || channel > DIMaxChannel || code < 0 || code > DIMaxCode)
        return false;
    // The previous address is re-latched with bit 7 set before the code byte, then the new
    // channel is latched with bit 7 set and again with it clear.
    LatchAddress(static_cast<std::uint8_t>((LastAddress & 0xFF) | 0x80));
    ControlWriteRaw(0x01);
    DataWrite(static_cast<std::uint8_t>(code & 0xFF));
    ControlWriteRaw(0x00);
    LatchAddress(static_cast<std::uint8_t>(channel | 0x80));
    LatchAddress(static_cast<std::uint8_t>(channel));
    return true;
}

std::uint8_t ParallelTransport::AXAddressByte(int channel) {
    return static_cast<std::uint8_t>((((channel >> 3) & 3) << 5) | ((channel >> 5) & 0x1F));
}

std::uint8_t ParallelTransport::AXHighByte(int code, int channel) {
    return static_cast<std::uint8_t>(((channel & 7) << 4) | ((code >> 8) & 0x0F));
}

bool ParallelTransport::WriteChannelAX(int code, int channel) {
    if (!Port || channel < 0 || channel > AXMaxChannel || code < 0 || code > AXMaxCode)
        return false;
    // Each byte is presented and then strobed by one logical control line: bit 2 for the
    // address, bit 0 for the code's low byte, bit 1 for its high byte.
    ControlWriteLogical(0);
    DataWrite(AXAddressByte(channel));
    ControlWriteLogical(4);
    ControlWriteLogical(0);
    DataWrite(static_cast<std::uint8_t>(code & 0xFF));
    ControlWriteLogical(1);
    ControlWriteLogical(0);
    DataWrite(AXHighByte(code, channel));
    ControlWriteLogical(2);
    ControlWriteLogical(0);
    return true;
}
