// SimulatedFirmwareLoader: the simulated camera's FX2 chip taking its firmware over vendor requests.
#include "kit/SimulatedFirmwareLoader.h"

#include "kit/FirmwareDownload.h"

#include <algorithm>

SimulatedFirmwareLoader::SimulatedFirmwareLoader()
    : InternalRam(Fx2::InternalRamEnd), ExternalRam(IntelHexImageSize) {}

KitStatus SimulatedFirmwareLoader::Request(uint8_t request, uint16_t value, const uint8_t* data,
                                           uint16_t length) {
    if (request == Fx2::RequestInternalRam) {
        if (value == Fx2::CpuControlRegister)
            return CpuControl(data, length);
        if (uint32_t(value) + length > Fx2::InternalRamEnd || length > Fx2::MaxPiece)
            return KitStatusCode::Stall;
        if (!CpuInReset)
            return KitStatusCode::Stall; // writing code under a running CPU would crash it
        std::copy(data, data + length, InternalRam.begin() + value);
        ImageWritten = true;
        return KitStatusCode::Success;
    }
    if (request == Fx2::RequestExternalRam) {
        if (PendingRenumeration) {
            PendingRenumeration = false;
            LoaderRunning = true;
        }
        if (!LoaderRunning || CpuInReset)
            return KitStatusCode::Stall;
        if (uint32_t(value) + length > IntelHexImageSize)
            return KitStatusCode::Stall;
        std::copy(data, data + length, ExternalRam.begin() + value);
        return KitStatusCode::Success;
    }
    return KitStatusCode::Stall;
}

KitStatus SimulatedFirmwareLoader::CpuControl(const uint8_t* data, uint16_t length) {
    if (length != 1)
        return KitStatusCode::Stall;
    const bool hold = (data[0] & 1) != 0;
    if (hold) {
        CpuInReset = true;
        PendingRenumeration = false;
        LoaderRunning = false;
        ImageWritten = false;
    } else if (CpuInReset) {
        CpuInReset = false;
        PendingRenumeration = ImageWritten;
    }
    return KitStatusCode::Success;
}

bool SimulatedFirmwareLoader::FinishRenumeration() {
    if (!PendingRenumeration)
        return false;
    PendingRenumeration = false;
    LoaderRunning = false;
    return true;
}

uint8_t SimulatedFirmwareLoader::Ram(uint32_t address) const {
    return address < InternalRam.size() ? InternalRam[address] : ExternalRam[address];
}
