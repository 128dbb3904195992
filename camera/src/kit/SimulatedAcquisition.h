// SimulatedAcquisition: the simulated camera's command pipe and the mode its configuration loaded.
#pragma once

#include "kit/SimulatedBench.h"
#include "kit/SimulatedDataPipe.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct SimulatedOrvantaFaults;
class SimulatedMode;

// Takes commands on 0x08 and answers on 0x82 as the loaded mode does (SimulatedModes); what every
// mode shares lives here: mask packets, starts, the status count, the frame number and a stop that
// drains data still in flight.
class SimulatedAcquisition {
public:
    // faults is the device's, read at each command; it must outlive this object.
    explicit SimulatedAcquisition(const SimulatedOrvantaFaults& faults);

    // The configuration stream began (no mode now) or loaded the named mode.
    void EndMode();
    void LoadMode(const std::string& name);

    // One command packet. True when the device must leave the bus (a planted detach).
    bool Command(const uint8_t* data, size_t length);
    // A read of the response pipe; false when there is nothing to send (the host times out).
    bool Read(uint8_t* data, uint32_t length, uint32_t* transferred);
    // Drops what is queued on the response pipe (the device re-enumerated).
    void ClearPipe() { Pipe.Clear(); }

    const std::string& ModeName() const { return Name; }
    bool Running() const { return IsRunning; }
    size_t MaskPacketsReceived() const { return MaskReceived; }
    const std::vector<uint8_t>& StartPacket() const { return LastStart; }

    // For the modes.
    const SimulatedOrvantaFaults& Faults() const { return FaultSet; }
    SimulatedDataPipe& Data() { return Pipe; }
    SimulatedBench& Bench() { return Optics; }
    const SimulatedBench& Bench() const { return Optics; }
    void Respond(std::initializer_list<uint8_t> head) { Pipe.Respond(head); }
    // Counts a status query that may find data; true on every n-th (StatusesPerData).
    bool DataReady();
    uint32_t FrameNumber() const { return Frame; }
    uint32_t NextFrameNumber() { return Frame++; }
    // A data packet of size bytes for the next frame number.
    std::vector<uint8_t> DataPacket(size_t size);
    // The next packets on the command pipe are a mask, not commands.
    void ExpectMask(size_t packets);
    void Stop() { IsRunning = false; }
    // Answers the following reads with data still in flight, then with the stop's echo.
    void DrainThenStop();

private:
    void Start(const std::vector<uint8_t>& packet);
    bool Status();
    void DrainRead(size_t length);

    const SimulatedOrvantaFaults& FaultSet;
    const SimulatedMode* Mode = nullptr;
    std::string Name;
    bool IsRunning = false;
    std::vector<uint8_t> LastStart;
    size_t MaskRemaining = 0;
    size_t MaskReceived = 0;
    int StatusCount = 0;
    int DataCount = 0;
    uint32_t Frame = 0;
    bool Draining = false;
    int DrainLeft = 0;
    SimulatedDataPipe Pipe;
    SimulatedBench Optics;
};
