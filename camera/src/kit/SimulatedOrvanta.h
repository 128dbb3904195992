// SimulatedOrvanta: the Orvanta camera at its USB wire, for the simulated kit and emulated buses.
#pragma once

#include "OrvantaProtocol.h"
#include "kit/Kit.h"
#include "kit/SimulatedAcquisition.h"
#include "kit/SimulatedConfigStream.h"
#include "kit/SimulatedDataPipe.h"
#include "kit/SimulatedFirmwareLoader.h"
#include "kit/SimulatedOrvantaFaults.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Told when the device leaves or arrives on its bus. Called with the device's lock held, from the
// thread that caused it: the host only takes note and must not call back into the device.
class SimulatedOrvantaHost {
public:
    virtual ~SimulatedOrvantaHost() = default;
    virtual void DeviceArrived() = 0;
    virtual void DeviceLeft() = 0;
};

// The device at its bus: presence, interface, endpoints, planted faults and what tests look at.
// The firmware download, the configuration stream and the acquisition modes are parts of its own.
class SimulatedOrvanta {
public:
    static constexpr uint16_t VendorId = Orvanta::VendorId;
    static constexpr uint16_t ProductId = Orvanta::ProductId;
    static constexpr uint16_t SensorWidth = SimulatedDataPipe::SensorWidth;
    static constexpr uint16_t SensorHeight = SimulatedDataPipe::SensorHeight;
    static constexpr size_t CommandSize = Orvanta::PacketSize;

    explicit SimulatedOrvanta(SimulatedOrvantaFaults faults = {});

    void SetFaults(const SimulatedOrvantaFaults& faults);
    SimulatedOrvantaFaults Faults() const;

    // Bus side. One host at a time sees arrivals and departures.
    void Connect(SimulatedOrvantaHost* host);
    void Disconnect(SimulatedOrvantaHost* host);
    bool Present() const;
    // Finishes a pending re-enumeration after a firmware start (the device is back with its
    // firmware's interface); a new bus scan calls this.
    void Settle();
    // True between a firmware start and the re-enumeration that Settle finishes.
    bool RenumerationPending() const;
    // Takes the device off the bus or puts it back (power cycle: the firmware is lost).
    void Unplug();
    void Plug();

    KitDeviceInfo Info() const;
    KitStatus SetInterface(int interfaceNumber, int alternateSetting);
    KitStatus Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                      const uint8_t* data, uint16_t length);
    KitStatus ClearHalt(uint8_t endpoint);
    KitStatus BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length);
    KitStatus BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred);

    // What tests look at.
    struct ControlRecord {
        uint8_t RequestType;
        uint8_t Request;
        uint16_t Value;
        uint16_t Index;
        std::vector<uint8_t> Data;
    };
    struct OutPacket {
        uint8_t Endpoint;
        std::vector<uint8_t> Data;
    };
    // Recording of bulk OUT packets is off by default (masks are large); control writes are
    // always recorded.
    void RecordOutPackets(bool on);
    std::vector<ControlRecord> ControlLog() const;
    std::vector<OutPacket> OutLog() const;
    void ClearLogs();
    bool FirmwareRunning() const;
    std::string Mode() const;
    bool Running() const;
    int Enumerations() const;
    uint8_t Ram(uint32_t address) const;
    // The last mask received, as packets of 512 bytes.
    size_t MaskPacketsReceived() const;
    std::vector<uint8_t> LastStart() const;
    // Why the bench image fell back to the flat wavefront, once (SimulatedBench::TakeNotice).
    std::string TakeNotice();

    // The frame the simulator sends for frame number n (width x height bytes).
    static std::vector<uint8_t> SyntheticFrame(uint16_t width, uint16_t height, uint32_t n);

private:
    void ConfigPacket(const uint8_t* data, size_t length);
    bool FailsTransfer(uint8_t endpoint);
    bool HasEndpoint(uint8_t endpoint) const;
    // Off the bus with the firmware lost (a planted detach).
    void LeaveBus();

    mutable std::mutex Mutex;
    SimulatedOrvantaFaults FaultSet;
    SimulatedOrvantaHost* Host = nullptr;
    bool Plugged = true;
    bool Firmware = false;
    int EnumerationCount = 1;
    int AlternateSetting = 0;
    std::vector<ControlRecord> Controls;
    bool RecordOut = false;
    std::vector<OutPacket> OutPackets;
    int FailCounter = 0;

    SimulatedFirmwareLoader Loader;
    SimulatedConfigStream Config;               // on 0x01 / 0x81
    SimulatedAcquisition Acquisition{FaultSet}; // on 0x08 / 0x82
};
