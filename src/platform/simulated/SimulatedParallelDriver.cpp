// SimulatedParallelDriver: decoding the DI and AX register sequences.
#include "platform/simulated/SimulatedParallelDriver.h"

#include <chrono>

namespace {
constexpr std::uint8_t AXInversion = 0x0B;

// Writes come from one thread at a time, so a counter steps with a plain load and store: a locked
// read-modify-write on every register write took a third of a 1000-channel update.
template <typename T> void Step(std::atomic<T>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
} // namespace

SimulatedParallelDriver::SimulatedParallelDriver(int writeDelayNs)
    : DelayNs(writeDelayNs > 0 ? writeDelayNs : 0) {}

std::string SimulatedParallelDriver::Describe() const {
    return "simulated parallel port (DI and AX drivers)";
}

void SimulatedParallelDriver::Delay() const {
    if (DelayNs <= 0)
        return;
    // A busy wait: sleeping cannot resolve the microsecond a port write takes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(DelayNs);
    while (std::chrono::steady_clock::now() < until) {
    }
}

void SimulatedParallelDriver::LoadDI(int channel, int code) {
    DITable[static_cast<std::size_t>(channel)].store(code, std::memory_order_relaxed);
    Step(DICount[static_cast<std::size_t>(channel)]);
}

void SimulatedParallelDriver::LoadAX(int channel, int code) {
    AXTable[static_cast<std::size_t>(channel)].store(code, std::memory_order_relaxed);
    Step(AXCount[static_cast<std::size_t>(channel)]);
}

void SimulatedParallelDriver::WriteData(std::uint8_t value) {
    Delay();
    Step(Writes);
    Data.store(value, std::memory_order_relaxed);
    // An enabled DI channel is transparent: it follows the code latch, not the data lines, so a
    // data change alone changes no channel.
}

void SimulatedParallelDriver::WriteControl(std::uint8_t value) {
    Delay();
    Step(Writes);
    const std::uint8_t previous = Control.load(std::memory_order_relaxed);
    Control.store(value, std::memory_order_relaxed);
    const std::uint8_t data = Data.load(std::memory_order_relaxed);

    // DI: raw lines, latched at the end of each pulse.
    const std::uint8_t diFalling = static_cast<std::uint8_t>(previous & ~value);
    if (diFalling & 0x01) {
        DICodeLatch = data;
        const std::uint8_t address = DIAddress.load(std::memory_order_relaxed);
        if (!(address & 0x80))
            LoadDI(address & 0x7F, DICodeLatch);
    }
    if (diFalling & 0x02) {
        DIAddress.store(data, std::memory_order_relaxed);
        if (!(data & 0x80))
            LoadDI(data & 0x7F, DICodeLatch);
    }

    // AX: the driver sees the lines after the port's inversion.
    const std::uint8_t axPrevious = static_cast<std::uint8_t>(previous ^ AXInversion);
    const std::uint8_t axNow = static_cast<std::uint8_t>(value ^ AXInversion);
    const std::uint8_t axFalling = static_cast<std::uint8_t>(axPrevious & ~axNow);
    if (axFalling & 0x04)
        AXAddress = data;
    if (axFalling & 0x01)
        AXLow = data;
    if (axFalling & 0x02) {
        const std::uint8_t high = data;
        // Address byte: channel bits 5..9 in bits 0..4, bits 3..4 in bits 5..6; high byte:
        // code bits 8..11 in bits 0..3, channel bits 0..2 in bits 4..6. Bit 7 of both is unwired.
        const int channel =
            ((AXAddress & 0x1F) << 5) | (((AXAddress >> 5) & 0x03) << 3) | ((high >> 4) & 0x07);
        const int code = ((high & 0x0F) << 8) | AXLow;
        LoadAX(channel, code);
    }
}

int SimulatedParallelDriver::DICode(int channel) const {
    if (channel < 0 || channel >= DIChannels)
        return -1;
    return DITable[static_cast<std::size_t>(channel)].load(std::memory_order_relaxed);
}

int SimulatedParallelDriver::AXCode(int channel) const {
    if (channel < 0 || channel >= AXChannels)
        return -1;
    return AXTable[static_cast<std::size_t>(channel)].load(std::memory_order_relaxed);
}

std::uint64_t SimulatedParallelDriver::DILoads(int channel) const {
    if (channel < 0 || channel >= DIChannels)
        return 0;
    return DICount[static_cast<std::size_t>(channel)].load(std::memory_order_relaxed);
}

std::uint64_t SimulatedParallelDriver::AXLoads(int channel) const {
    if (channel < 0 || channel >= AXChannels)
        return 0;
    return AXCount[static_cast<std::size_t>(channel)].load(std::memory_order_relaxed);
}
