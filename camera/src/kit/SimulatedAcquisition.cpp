// SimulatedAcquisition: the simulated camera's command pipe and the mode its configuration loaded.
#include "kit/SimulatedAcquisition.h"

#include "OrvantaProtocol.h"
#include "kit/SimulatedModes.h"
#include "kit/SimulatedOrvantaFaults.h"

#include <algorithm>

SimulatedAcquisition::SimulatedAcquisition(const SimulatedOrvantaFaults& faults) : FaultSet(faults) {}

void SimulatedAcquisition::EndMode() {
    Mode = nullptr;
    Name.clear();
    IsRunning = false;
    // New logic or new firmware knows nothing of the run before: a mask announced but never sent
    // would otherwise swallow the commands that follow, and a stop would go on draining.
    MaskRemaining = 0;
    Draining = false;
}

void SimulatedAcquisition::LoadMode(const std::string& name) {
    Mode = SimulatedModeNamed(name);
    Name = name;
    IsRunning = false;
    Frame = 0; // the new logic starts counting afresh
    Pipe.Clear();
    Draining = false;
}

bool SimulatedAcquisition::Command(const uint8_t* data, size_t length) {
    if (MaskRemaining > 0) {
        --MaskRemaining;
        ++MaskReceived;
        return false;
    }
    std::vector<uint8_t> packet(Orvanta::PacketSize);
    std::copy(data, data + std::min(length, Orvanta::PacketSize), packet.begin());
    switch (packet[0]) {
    case Orvanta::LoadCommand:
        if (Mode)
            Mode->Load(*this, packet);
        else
            Respond({Orvanta::Refused});
        break;
    case Orvanta::StartCommand:
        Start(packet);
        break;
    case Orvanta::StopCommand:
        if (Mode)
            Mode->Stop(*this);
        else
            IsRunning = false;
        break;
    case Orvanta::StatusCommand:
        return Status();
    default:
        Respond({Orvanta::UnknownCommand});
        break;
    }
    return false;
}

void SimulatedAcquisition::Start(const std::vector<uint8_t>& packet) {
    if (FaultSet.StartAnswer != 0) {
        Respond({FaultSet.StartAnswer});
        return;
    }
    if (FaultSet.RefuseStarts || !Mode || !Mode->TakesStart()) {
        Respond({Orvanta::Refused});
        return;
    }
    LastStart = packet;
    IsRunning = true;
    StatusCount = 0;
    DataCount = 0;
    Draining = false;
    Respond({Orvanta::StartCommand});
}

bool SimulatedAcquisition::Status() {
    ++StatusCount;
    if (FaultSet.DetachAfterStatus > 0 && StatusCount >= FaultSet.DetachAfterStatus) {
        IsRunning = false;
        return true;
    }
    if (IsRunning && Mode)
        Mode->Status(*this);
    else
        Respond({Orvanta::StatusCommand});
    return false;
}

bool SimulatedAcquisition::Read(uint8_t* data, uint32_t length, uint32_t* transferred) {
    if (Pipe.Empty()) {
        // Streaming modes fill every read; the others only answer commands.
        if (Draining)
            DrainRead(length);
        else if (!IsRunning || !Mode || !Mode->Stream(*this, length))
            return false;
    }
    *transferred = Pipe.Read(data, length);
    return true;
}

void SimulatedAcquisition::DrainRead(size_t length) {
    if (FaultSet.EndlessStopDrain || DrainLeft > 0) {
        --DrainLeft;
        Pipe.Push(Pipe.Stream(length));
    } else {
        Draining = false;
        IsRunning = false;
        Respond({Orvanta::StopCommand});
    }
}

bool SimulatedAcquisition::DataReady() {
    return ++DataCount % FaultSet.StatusesPerData == 0;
}

std::vector<uint8_t> SimulatedAcquisition::DataPacket(size_t size) {
    std::vector<uint8_t> packet(std::max<size_t>(size, 1));
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(i + Frame);
    packet[0] = Orvanta::DataPacket;
    ++Frame;
    return packet;
}

void SimulatedAcquisition::ExpectMask(size_t packets) {
    MaskRemaining = packets;
    MaskReceived = 0;
}

void SimulatedAcquisition::DrainThenStop() {
    Draining = true;
    DrainLeft = FaultSet.StopDrainReads;
}
