// SimulatedOrvanta: the Orvanta camera at its USB wire, for the simulated kit and emulated buses.
#include "kit/SimulatedOrvanta.h"

#include "ConfigStream.h"
#include "kit/FirmwareDownload.h"

#include <algorithm>

SimulatedOrvanta::SimulatedOrvanta(SimulatedOrvantaFaults faults) : FaultSet(faults) {}

void SimulatedOrvanta::SetFaults(const SimulatedOrvantaFaults& faults) {
    std::lock_guard lock(Mutex);
    FaultSet = faults;
    // FailAfter counts from the moment the faults are set, not from earlier transfers.
    FailCounter = 0;
}

SimulatedOrvantaFaults SimulatedOrvanta::Faults() const {
    std::lock_guard lock(Mutex);
    return FaultSet;
}

// There is one host at a time; a later connection replaces the earlier one.
void SimulatedOrvanta::Connect(SimulatedOrvantaHost* host) {
    std::lock_guard lock(Mutex);
    Host = host;
}

void SimulatedOrvanta::Disconnect(SimulatedOrvantaHost* host) {
    std::lock_guard lock(Mutex);
    // A kit that was already replaced must not cut off its successor.
    if (Host == host)
        Host = nullptr;
}

bool SimulatedOrvanta::Present() const {
    std::lock_guard lock(Mutex);
    return Plugged && !FaultSet.NoDevice;
}

void SimulatedOrvanta::Settle() {
    std::lock_guard lock(Mutex);
    if (!Loader.FinishRenumeration())
        return;
    // The firmware disconnects and comes back with its own descriptors.
    Firmware = true;
    AlternateSetting = 0;
    ++EnumerationCount;
    Acquisition.EndMode();
    Config.Reset();
    Acquisition.ClearPipe();
    if (Host) {
        Host->DeviceLeft();
        Host->DeviceArrived();
    }
}

bool SimulatedOrvanta::RenumerationPending() const {
    std::lock_guard lock(Mutex);
    return Loader.RenumerationPending();
}

void SimulatedOrvanta::Unplug() {
    std::lock_guard lock(Mutex);
    if (!Plugged)
        return;
    Plugged = false;
    Firmware = false;
    Loader.CancelRenumeration();
    Acquisition.EndMode();
    if (Host)
        Host->DeviceLeft();
}

void SimulatedOrvanta::Plug() {
    std::lock_guard lock(Mutex);
    if (Plugged)
        return;
    Plugged = true;
    ++EnumerationCount;
    // With the NoDevice fault the arrival is counted but not announced.
    if (Host && !FaultSet.NoDevice)
        Host->DeviceArrived();
}

// Lets the client tell a bare chip from a loaded camera: without firmware both the endpoint count
// and the protocol are 0.
KitDeviceInfo SimulatedOrvanta::Info() const {
    std::lock_guard lock(Mutex);
    KitDeviceInfo info;
    info.VendorId = VendorId;
    info.ProductId = ProductId;
    info.InterfaceNumber = 0;
    info.AlternateSetting = static_cast<uint8_t>(AlternateSetting);
    // The chip's own boot descriptors offer no endpoints on alternate setting 0.
    info.EndpointCount = Firmware ? static_cast<uint8_t>(FaultSet.EndpointCount) : 0;
    info.InterfaceProtocol = Firmware ? 0x02 : 0x00;
    return info;
}

KitStatus SimulatedOrvanta::SetInterface(int interfaceNumber, int alternateSetting) {
    std::lock_guard lock(Mutex);
    if (!Plugged)
        return KitStatusCode::NoDevice;
    if (FaultSet.FailSetInterface)
        return KitStatusCode::Stall;
    // Interface 0 with alternate setting 0 is the one pair that exists.
    if (interfaceNumber != 0 || alternateSetting != 0)
        return KitStatusCode::NotFound;
    AlternateSetting = alternateSetting;
    return KitStatusCode::Success;
}

KitStatus SimulatedOrvanta::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                    const uint8_t* data, uint16_t length) {
    std::lock_guard lock(Mutex);
    if (!Plugged)
        return KitStatusCode::NoDevice;
    Controls.push_back({requestType, request, value, index, std::vector<uint8_t>(data, data + length)});
    if (requestType != Fx2::VendorOut)
        return KitStatusCode::Stall;
    return Loader.Request(request, value, data, length);
}

bool SimulatedOrvanta::HasEndpoint(uint8_t endpoint) const {
    if (!Firmware)
        return false;
    const bool config = endpoint == Orvanta::ConfigOutPipe || endpoint == Orvanta::ConfigInPipe;
    if (FaultSet.EndpointCount < Orvanta::EndpointCount)
        return config;
    return config || endpoint == Orvanta::CommandPipe || endpoint == Orvanta::ResponsePipe;
}

KitStatus SimulatedOrvanta::ClearHalt(uint8_t endpoint) {
    std::lock_guard lock(Mutex);
    if (!Plugged)
        return KitStatusCode::NoDevice;
    if (!HasEndpoint(endpoint))
        return KitStatusCode::NotFound;
    // The default of 0 matches nothing, since endpoint 0 was already turned away above.
    if (FaultSet.FailResetPipe == endpoint)
        return KitStatusCode::Stall;
    return KitStatusCode::Success;
}

// With FailAfter 2, the first two transfers on the chosen endpoint succeed and the third and all
// later ones fail. Transfers on other endpoints do not move the counter.
bool SimulatedOrvanta::FailsTransfer(uint8_t endpoint) {
    if (FaultSet.FailEndpoint == 0 || FaultSet.FailEndpoint != endpoint)
        return false;
    return FailCounter++ >= FaultSet.FailAfter;
}

KitStatus SimulatedOrvanta::BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) {
    std::lock_guard lock(Mutex);
    if (!Plugged || FaultSet.NoDevice)
        return KitStatusCode::NoDevice;
    if (!HasEndpoint(endpoint) || (endpoint & 0x80))
        return KitStatusCode::NotFound;
    if (FailsTransfer(endpoint))
        return FaultSet.FailStatus;
    const bool config = endpoint == Orvanta::ConfigOutPipe;
    const size_t packetSize = config ? ConfigStream::PacketSize : Orvanta::PacketSize;
    size_t done = 0;
    do {
        const size_t n = std::min<size_t>(packetSize, length - done);
        if (RecordOut)
            OutPackets.push_back({endpoint, std::vector<uint8_t>(data + done, data + done + n)});
        if (config)
            ConfigPacket(data + done, n);
        else if (Acquisition.Command(data + done, n))
            LeaveBus();
        done += n;
    } while (done < length && Plugged);
    return Plugged ? KitStatusCode::Success : KitStatusCode::NoDevice;
}

KitStatus SimulatedOrvanta::BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred) {
    std::lock_guard lock(Mutex);
    *transferred = 0;
    if (!Plugged || FaultSet.NoDevice)
        return KitStatusCode::NoDevice;
    if (!HasEndpoint(endpoint) || !(endpoint & 0x80))
        return KitStatusCode::NotFound;
    if (FailsTransfer(endpoint))
        return FaultSet.FailStatus;
    const bool sent = endpoint == Orvanta::ConfigInPipe ? Config.Reply(data, length, transferred)
                                                        : Acquisition.Read(data, length, transferred);
    // Nothing to send: the host waits out its time-out.
    return sent ? KitStatusCode::Success : KitStatusCode::Timeout;
}

void SimulatedOrvanta::ConfigPacket(const uint8_t* data, size_t length) {
    switch (Config.Packet(data, length)) {
    case SimulatedConfigStream::Event::Started:
        Acquisition.EndMode();
        break;
    case SimulatedConfigStream::Event::Loaded:
        Acquisition.LoadMode(Config.LoadedMode());
        break;
    case SimulatedConfigStream::Event::None:
        break;
    }
}

void SimulatedOrvanta::LeaveBus() {
    Plugged = false;
    Firmware = false;
    if (Host)
        Host->DeviceLeft();
}

std::vector<uint8_t> SimulatedOrvanta::SyntheticFrame(uint16_t width, uint16_t height, uint32_t n) {
    return SimulatedDataPipe::SyntheticFrame(width, height, n);
}

// Switching recording off keeps what was logged; ClearLogs empties it.
void SimulatedOrvanta::RecordOutPackets(bool on) {
    std::lock_guard lock(Mutex);
    RecordOut = on;
}

// Returns a copy, as the log may grow on another thread once the lock is released.
std::vector<SimulatedOrvanta::ControlRecord> SimulatedOrvanta::ControlLog() const {
    std::lock_guard lock(Mutex);
    return Controls;
}

std::vector<SimulatedOrvanta::OutPacket> SimulatedOrvanta::OutLog() const {
    std::lock_guard lock(Mutex);
    return OutPackets;
}

void SimulatedOrvanta::ClearLogs() {
    std::lock_guard lock(Mutex);
    Controls.clear();
    OutPackets.clear();
}

bool SimulatedOrvanta::FirmwareRunning() const {
    std::lock_guard lock(Mutex);
    return Firmware;
}

std::string SimulatedOrvanta::Mode() const {
    std::lock_guard lock(Mutex);
    return Acquisition.ModeName();
}

bool SimulatedOrvanta::Running() const {
    std::lock_guard lock(Mutex);
    return Acquisition.Running();
}

int SimulatedOrvanta::Enumerations() const {
    std::lock_guard lock(Mutex);
    return EnumerationCount;
}

uint8_t SimulatedOrvanta::Ram(uint32_t address) const {
    std::lock_guard lock(Mutex);
    return Loader.Ram(address);
}

size_t SimulatedOrvanta::MaskPacketsReceived() const {
    std::lock_guard lock(Mutex);
    return Acquisition.MaskPacketsReceived();
}

std::vector<uint8_t> SimulatedOrvanta::LastStart() const {
    std::lock_guard lock(Mutex);
    return Acquisition.StartPacket();
}

std::string SimulatedOrvanta::TakeNotice() {
    std::lock_guard lock(Mutex);
    return Acquisition.Bench().TakeNotice();
}
