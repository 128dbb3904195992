// SimulatedUsbDriver: enumeration, packet decoding and fault injection.
#include "platform/simulated/SimulatedUsbDriver.h"

#include <chrono>
#include <cstdlib>
#include <thread>

std::vector<SimulatedUsbDriver::DeviceDescription> SimulatedUsbDriver::DefaultDevices() {
    return {
        {u"Ostrava Measurement GmbH", true},
        {u"Quillvarek Optics HV Driver", true},
    };
}

SimulatedUsbDriver::SimulatedUsbDriver(std::vector<DeviceDescription> devices)
    : Sleep([](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {
    for (DeviceDescription& description : devices) {
        Device device;
        device.Description = std::move(description);
        Devices.push_back(std::move(device));
    }
}

std::vector<int> SimulatedUsbDriver::PresentLocked() const {
    std::vector<int> present;
    for (std::size_t i = 0; i < Devices.size(); ++i)
        if (Devices[i].Present)
            present.push_back(static_cast<int>(i));
    return present;
}

void SimulatedUsbDriver::ScheduleFaults(unsigned periodMs, unsigned seed) {
    std::lock_guard lock(Lock);
    if (UnpluggedDevice >= 0)
        Devices[static_cast<std::size_t>(UnpluggedDevice)].Present = true;
    UnpluggedDevice = -1;
    FaultPeriodMs = periodMs;
    FaultState = seed == 0 ? 0x9E3779B9u : seed; // xorshift never leaves 0
    NextFault = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs);
}

bool SimulatedUsbDriver::ParseFaultSchedule(const char* text, unsigned& periodMs, unsigned& seed) {
    if (text == nullptr)
        return false;
    char* end = nullptr;
    const unsigned long period = std::strtoul(text, &end, 10);
    if (end == text || period > 3600000)
        return false;
    unsigned long value = 0;
    if (*end == ',') {
        const char* start = end + 1;
        value = std::strtoul(start, &end, 10);
        if (end == start || value > 0xFFFFFFFFul)
            return false;
    }
    if (*end != '\0')
        return false;
    periodMs = static_cast<unsigned>(period);
    seed = static_cast<unsigned>(value);
    return true;
}

void SimulatedUsbDriver::RunScheduleLocked(bool transfer) {
    if (FaultPeriodMs == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (UnpluggedDevice >= 0 && now >= ReplugAt) {
        Devices[static_cast<std::size_t>(UnpluggedDevice)].Present = true;
        UnpluggedDevice = -1;
    }
    if (!transfer || OpenIndex < 0 || now < NextFault)
        return;
    NextFault = now + std::chrono::milliseconds(FaultPeriodMs);
    FaultState ^= FaultState << 13;
    FaultState ^= FaultState >> 17;
    FaultState ^= FaultState << 5;
    Device& device = Devices[static_cast<std::size_t>(OpenIndex)];
    switch (FaultState % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
        device.FailNext = 1 + static_cast<int>((FaultState >> 8) % 3);
        break;
    case 4:
    case 5:
    case 6:
        device.StallNext = 1;
        break;
    case 7:
        device.TimeOutNext = 1;
        break;
    default:
        device.Present = false;
        ++device.Generation;
        device.Halted = false;
        UnpluggedDevice = OpenIndex;
        ReplugAt = now + std::chrono::milliseconds(FaultPeriodMs / 2);
        break;
    }
}

int SimulatedUsbDriver::DeviceCount() {
    std::lock_guard lock(Lock);
    RunScheduleLocked(false);
    return static_cast<int>(PresentLocked().size());
}

bool SimulatedUsbDriver::Open(int index) {
    std::lock_guard lock(Lock);
    RunScheduleLocked(false);
    OpenIndex = -1;
    const std::vector<int> present = PresentLocked();
    if (index < 0 || index >= static_cast<int>(present.size()))
        return false;
    OpenIndex = present[static_cast<std::size_t>(index)];
    OpenGeneration = Devices[static_cast<std::size_t>(OpenIndex)].Generation;
    return true;
}

void SimulatedUsbDriver::Close() {
    std::lock_guard lock(Lock);
    OpenIndex = -1;
}

bool SimulatedUsbDriver::IsOpen() const {
    std::lock_guard lock(Lock);
    return OpenIndex >= 0;
}

std::u16string SimulatedUsbDriver::ManufacturerString() const {
    std::lock_guard lock(Lock);
    if (OpenIndex < 0)
        return {};
    return Devices[static_cast<std::size_t>(OpenIndex)].Description.Manufacturer;
}

bool SimulatedUsbDriver::HasBulkOut() const {
    std::lock_guard lock(Lock);
    return OpenIndex >= 0 && Devices[static_cast<std::size_t>(OpenIndex)].Description.HasBulkOut;
}

bool SimulatedUsbDriver::DecodePacket(const std::uint8_t* data, std::size_t length, int& channel, int& code) {
    if (!data || length != PacketSize)
        return false;
    const std::uint8_t b1 = data[1], b2 = data[2], b3 = data[3];
    if ((b1 & 0xF0) != 0x80)
        return false;
    const bool even = (b2 & 0x40) != 0;
    const bool odd = (b2 & 0x80) != 0;
    if (even == odd)
        return false;
    const int position = b2 & 0x3F;
    if (position >= 40)
        return false;
    if ((b3 & 0xF8) != 0x80)
        return false;
    for (std::size_t i = 4; i < PacketSize; ++i)
        if (data[i] != 0)
            return false;
    channel = (b3 & 0x07) * 80 + (odd ? 40 : 0) + position;
    code = ((b1 & 0x0F) << 8) | data[0];
    return true;
}

UsbBackend::Transfer SimulatedUsbDriver::SendBulkOut(const std::uint8_t* data, std::size_t length,
                                                     unsigned timeoutMs) {
    // The kernel refuses a transfer that has a length but no buffer before any device sees it.
    if (!data && length > 0)
        return Transfer::Failed;
    std::function<void(unsigned)> sleep;
    {
        std::lock_guard lock(Lock);
        RunScheduleLocked(true);
        if (OpenIndex < 0)
            return Transfer::Failed;
        Device& device = Devices[static_cast<std::size_t>(OpenIndex)];
        if (!device.Description.HasBulkOut)
            return Transfer::Failed;
        ++device.Attempts;
        // A vanished device (or a handle from before it vanished) fails at once.
        if (!device.Present || device.Generation != OpenGeneration)
            return Transfer::Failed;
        if (device.StallNext != 0) {
            if (device.StallNext > 0)
                --device.StallNext;
            device.Halted = true;
        }
        // A halted endpoint takes nothing until the host clears the halt.
        if (device.Halted)
            return Transfer::Stalled;
        if (device.FailNext != 0) {
            if (device.FailNext > 0)
                --device.FailNext;
            return Transfer::Failed;
        }
        if (device.TimeOutNext != 0) {
            if (device.TimeOutNext > 0)
                --device.TimeOutNext;
            sleep = Sleep;
        } else {
            int channel = 0;
            int code = 0;
            if (DecodePacket(data, length, channel, code)) {
                device.Codes[static_cast<std::size_t>(channel)] = code;
                ++device.LoadCount[static_cast<std::size_t>(channel)];
                ++device.Accepted;
            } else {
                ++device.Rejected;
            }
            return Transfer::Done;
        }
    }
    // The time-out passes outside the lock, so the device stays observable meanwhile.
    sleep(timeoutMs);
    return Transfer::Failed;
}

bool SimulatedUsbDriver::ClearHalt() {
    std::lock_guard lock(Lock);
    if (OpenIndex < 0)
        return false;
    Device& device = Devices[static_cast<std::size_t>(OpenIndex)];
    // A vanished device cannot be reached, so its halt cannot be cleared either.
    if (!device.Description.HasBulkOut || !device.Present || device.Generation != OpenGeneration)
        return false;
    device.Halted = false;
    ++device.HaltClears;
    return true;
}

std::string SimulatedUsbDriver::Describe() const {
    std::lock_guard lock(Lock);
    return "simulated USB (" + std::to_string(PresentLocked().size()) + " devices)";
}

int SimulatedUsbDriver::DeviceTotal() const {
    std::lock_guard lock(Lock);
    return static_cast<int>(Devices.size());
}

int SimulatedUsbDriver::Code(int device, int channel) const {
    std::lock_guard lock(Lock);
    if (device < 0 || device >= static_cast<int>(Devices.size()) || channel < 0 || channel >= Channels)
        return -1;
    return Devices[static_cast<std::size_t>(device)].Codes[static_cast<std::size_t>(channel)];
}

std::uint64_t SimulatedUsbDriver::Loads(int device, int channel) const {
    std::lock_guard lock(Lock);
    if (device < 0 || device >= static_cast<int>(Devices.size()) || channel < 0 || channel >= Channels)
        return 0;
    return Devices[static_cast<std::size_t>(device)].LoadCount[static_cast<std::size_t>(channel)];
}

std::uint64_t SimulatedUsbDriver::Accepted(int device) const {
    std::lock_guard lock(Lock);
    return device >= 0 && device < static_cast<int>(Devices.size())
               ? Devices[static_cast<std::size_t>(device)].Accepted
               : 0;
}

std::uint64_t SimulatedUsbDriver::Rejected(int device) const {
    std::lock_guard lock(Lock);
    return device >= 0 && device < static_cast<int>(Devices.size())
               ? Devices[static_cast<std::size_t>(device)].Rejected
               : 0;
}

std::uint64_t SimulatedUsbDriver::Attempts(int device) const {
    std::lock_guard lock(Lock);
    return device >= 0 && device < static_cast<int>(Devices.size())
               ? Devices[static_cast<std::size_t>(device)].Attempts
               : 0;
}

std::uint64_t SimulatedUsbDriver::HaltClears(int device) const {
    std::lock_guard lock(Lock);
    return device >= 0 && device < static_cast<int>(Devices.size())
               ? Devices[static_cast<std::size_t>(device)].HaltClears
               : 0;
}

bool SimulatedUsbDriver::Halted(int device) const {
    std::lock_guard lock(Lock);
    return device >= 0 && device < static_cast<int>(Devices.size()) &&
           Devices[static_cast<std::size_t>(device)].Halted;
}

int SimulatedUsbDriver::OpenDevice() const {
    std::lock_guard lock(Lock);
    return OpenIndex;
}

void SimulatedUsbDriver::Unplug(int device) {
    std::lock_guard lock(Lock);
    if (device < 0 || device >= static_cast<int>(Devices.size()))
        return;
    Devices[static_cast<std::size_t>(device)].Present = false;
    ++Devices[static_cast<std::size_t>(device)].Generation;
    // Without power the device forgets its halt; it comes back with its endpoint open.
    Devices[static_cast<std::size_t>(device)].Halted = false;
}

void SimulatedUsbDriver::Plug(int device) {
    std::lock_guard lock(Lock);
    if (device < 0 || device >= static_cast<int>(Devices.size()))
        return;
    Devices[static_cast<std::size_t>(device)].Present = true;
}

void SimulatedUsbDriver::FailTransfers(int device, int n) {
    std::lock_guard lock(Lock);
    if (device >= 0 && device < static_cast<int>(Devices.size()))
        Devices[static_cast<std::size_t>(device)].FailNext = n;
}

void SimulatedUsbDriver::TimeOutTransfers(int device, int n) {
    std::lock_guard lock(Lock);
    if (device >= 0 && device < static_cast<int>(Devices.size()))
        Devices[static_cast<std::size_t>(device)].TimeOutNext = n;
}

void SimulatedUsbDriver::StallTransfers(int device, int n) {
    std::lock_guard lock(Lock);
    if (device >= 0 && device < static_cast<int>(Devices.size()))
        Devices[static_cast<std::size_t>(device)].StallNext = n;
}

void SimulatedUsbDriver::SetSleep(std::function<void(unsigned ms)> sleep) {
    std::lock_guard lock(Lock);
    Sleep = std::move(sleep);
}
