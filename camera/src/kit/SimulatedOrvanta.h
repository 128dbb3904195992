// SimulatedOrvanta: the Orvanta camera at its USB wire, for the simulated kit and emulated buses.
#pragma once

#include "kit/Kit.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ProfileIni;

// Told when the device leaves or arrives on its bus. Called with the device's lock held, from the
// thread that caused it: the host only takes note and must not call back into the device.
class SimulatedOrvantaHost {
public:
    virtual ~SimulatedOrvantaHost() = default;
    virtual void DeviceArrived() = 0;
    virtual void DeviceLeft() = 0;
};

// Faults and knobs; panx.ini [Simulator] sets them by the same names.
struct SimulatedOrvantaFaults {
    bool NoDevice = false;     // never appears on the bus
    int EndpointCount = 4;     // endpoints of the firmware's interface
    bool RefuseStarts = false; // answers every start with 0xBA
    uint8_t StartAnswer = 0;   // answers every start with this code instead (0: normal)
    uint8_t FailEndpoint = 0;  // endpoint whose transfers fail (0: none) ...
    int FailAfter = 0;         // ... from this transfer on (0-based, counted since set)
    KitStatus FailStatus = KitStatusCode::Timeout;
    uint8_t FailResetPipe = 0; // endpoint whose halt clear fails (0: none)
    bool FailSetInterface = false;
    int DetachAfterStatus = 0;     // leaves the bus on this status query (0: never)
    bool EndlessStopDrain = false; // a region-of-interest stop never acknowledges
    int StopDrainReads = 3;        // data reads before the stop acknowledgement
    int StatusesPerData = 1;       // every n-th status query finds data ready
    uint8_t SelfTestByte1 = 0x03;  // bit 0 test ran, bit 1 SRAM passed
    uint8_t SelfTestByte2 = 0x02;  // bit 1 camera passed

    static SimulatedOrvantaFaults FromIni(const ProfileIni& ini);
};

class SimulatedOrvanta {
public:
    static constexpr uint16_t VendorId = 0x1388;
    static constexpr uint16_t ProductId = 0x0001;
    static constexpr uint16_t SensorWidth = 1280;
    static constexpr uint16_t SensorHeight = 1024;
    static constexpr size_t CommandSize = 512;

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

    // The frame the simulator sends for frame number n (width x height bytes).
    static std::vector<uint8_t> SyntheticFrame(uint16_t width, uint16_t height, uint32_t n);

private:
    enum class ConfigState { Idle, Blocks };
    enum class DrainState { None, Draining };

    using Message = std::shared_ptr<const std::vector<uint8_t>>;
    void QueueIn(std::vector<uint8_t> message);
    void QueueIn(Message message);
    // Frames and streamed data repeat, so they are made once and shared by every message.
    Message FrameMessage(uint16_t width, uint16_t height, uint32_t n);
    Message StreamMessage(size_t size);
    void QueueResponse(std::initializer_list<uint8_t> head);
    void ConfigPacket(const uint8_t* data, size_t length);
    void FinishBlock();
    void Command(const uint8_t* data, size_t length);
    void StatusQuery();
    void StopCommand();
    bool FailsTransfer(uint8_t endpoint);
    bool DataReady();
    std::vector<uint8_t> DataPacket(size_t size);
    bool HasEndpoint(uint8_t endpoint) const;

    mutable std::mutex Mutex;
    SimulatedOrvantaFaults FaultSet;
    SimulatedOrvantaHost* Host = nullptr;
    bool Plugged = true;
    bool CpuInReset = false;
    bool ImageWritten = false;
    bool PendingRenumeration = false;
    bool LoaderRunning = false;
    bool Firmware = false;
    int EnumerationCount = 1;
    int AlternateSetting = 0;
    std::vector<uint8_t> InternalRam;
    std::vector<uint8_t> ExternalRam;
    std::vector<ControlRecord> Controls;
    bool RecordOut = false;
    std::vector<OutPacket> OutPackets;
    int FailCounter = 0;

    // Configuration stream on 0x01 / 0x81.
    ConfigState Config = ConfigState::Idle;
    bool ConfigMalformed = false;
    size_t ConfigBlocks = 0;
    size_t ConfigBlock = 0;
    size_t ConfigPacketInBlock = 0;
    std::vector<uint8_t> ConfigHead; // first bytes of the stream, where the mode is named
    std::string PendingModeName;
    std::deque<std::vector<uint8_t>> ConfigIn;

    // Acquisition on 0x08 / 0x82.
    std::string ModeName;
    bool IsRunning = false;
    std::vector<uint8_t> StartPacket;
    size_t MaskRemaining = 0;
    size_t MaskReceived = 0;
    int StatusCount = 0;
    int DataCount = 0;
    uint32_t FrameNumber = 0;
    DrainState Drain = DrainState::None;
    int DrainLeft = 0;
    std::deque<Message> DataIn;
    uint32_t CachedFrameSize = 0;
    std::vector<Message> CachedFrames; // by frame number modulo 32 (the pattern repeats)
    std::vector<Message> CachedStreams;
    size_t DataInOffset = 0;
};
