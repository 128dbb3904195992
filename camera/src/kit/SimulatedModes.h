// SimulatedModes: the acquisition modes of the simulated camera, one small class each, by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class SimulatedAcquisition;

// How one mode answers the commands that differ between modes. The defaults are the plainest
// mode's: no mask or self test, every start taken, a stop without an answer, no data.
class SimulatedMode {
public:
    virtual ~SimulatedMode() = default;

    // The load command (0x01): a mask or the self test; refused by default.
    virtual void Load(SimulatedAcquisition& acquisition, const std::vector<uint8_t>& command) const;
    virtual bool TakesStart() const { return true; }
    virtual void Stop(SimulatedAcquisition& acquisition) const;
    // A status query while running.
    virtual void Status(SimulatedAcquisition& acquisition) const;
    // A read while running finds nothing queued: true when the mode streams data into it.
    virtual bool Stream(SimulatedAcquisition& acquisition, size_t length) const;
};

// The mode a configuration file names (FC, QD, FPD, ROI, ROI256, LS, RS170, TEST), or nullptr.
const SimulatedMode* SimulatedModeNamed(std::string_view name);
