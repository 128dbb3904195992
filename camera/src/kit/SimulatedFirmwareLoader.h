// SimulatedFirmwareLoader: the simulated camera's FX2 chip taking its firmware over vendor requests.
#pragma once

#include "kit/Kit.h"

#include <cstdint>
#include <vector>

// The chip's own loader (0xA0 into internal RAM, the CPU control register) and the second-stage
// loader it may run (0xA3 into external RAM). Code released from reset either serves 0xA3 (a
// loader) or re-enumerates as the firmware; which shows in what the host asks next.
class SimulatedFirmwareLoader {
public:
    SimulatedFirmwareLoader();

    // One vendor OUT request.
    KitStatus Request(uint8_t request, uint16_t value, const uint8_t* data, uint16_t length);

    // True between a firmware start and the re-enumeration that FinishRenumeration ends.
    bool RenumerationPending() const { return PendingRenumeration; }
    // Ends a pending re-enumeration (the firmware now runs); false when none was pending.
    bool FinishRenumeration();
    // The device left the bus before the firmware came back.
    void CancelRenumeration() { PendingRenumeration = false; }

    uint8_t Ram(uint32_t address) const;

private:
    KitStatus CpuControl(const uint8_t* data, uint16_t length);

    bool CpuInReset = false;
    bool ImageWritten = false;
    bool PendingRenumeration = false;
    bool LoaderRunning = false;
    std::vector<uint8_t> InternalRam;
    std::vector<uint8_t> ExternalRam;
};
