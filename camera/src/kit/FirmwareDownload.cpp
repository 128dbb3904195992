// FirmwareDownload: the EZ-USB FX2 firmware load sequence over a kit's control writes.
#include "kit/FirmwareDownload.h"

#include <algorithm>

namespace {

// Loads an FX2 image through control writes: the CPU is held in reset, the runs are written, and
// reset is released so that the new code starts. An image that reaches past internal RAM takes two
// passes: the loader runs first and stores the high records, then the low part of the firmware
// replaces it. The first failing write ends the sequence.
KitStatus HoldReset(Kit& kit, KitDevice* device, bool hold) {
    const uint8_t value = hold ? 1 : 0;
    return kit.ControlWrite(device, Fx2::VendorOut, Fx2::RequestInternalRam, Fx2::CpuControlRegister, 0,
                            &value, 1, Fx2::ControlTimeoutMs);
}

KitStatus WriteRuns(Kit& kit, KitDevice* device, const std::vector<HexRun>& runs, uint8_t request) {
    for (const HexRun& run : runs) {
        // A run of 150 bytes goes out as pieces of 64, 64 and 22, at Address, Address + 64 and
        // Address + 128.
        for (size_t done = 0; done < run.Data.size(); done += Fx2::MaxPiece) {
            const size_t piece = std::min<size_t>(Fx2::MaxPiece, run.Data.size() - done);
            const KitStatus status = kit.ControlWrite(
                device, Fx2::VendorOut, request, static_cast<uint16_t>(run.Address + done), 0,
                run.Data.data() + done, static_cast<uint16_t>(piece), Fx2::ControlTimeoutMs);
            if (status != KitStatusCode::Success)
                return status;
        }
    }
    return KitStatusCode::Success;
}

KitStatus Load(Kit& kit, KitDevice* device, const std::vector<HexRun>& runs) {
    KitStatus status = HoldReset(kit, device, true);
    if (status == KitStatusCode::Success)
        status = WriteRuns(kit, device, runs, Fx2::RequestInternalRam);
    if (status == KitStatusCode::Success)
        status = HoldReset(kit, device, false);
    return status;
}

} // namespace

KitStatus DownloadFirmware(Kit& kit, KitDevice* device, const IntelHexImage& firmware,
                           const IntelHexImage* loader) {
    const std::vector<HexRun> high = firmware.From(Fx2::InternalRamEnd);
    if (!high.empty()) {
        // An empty loader is refused as well, since nothing would then serve the 0xA3 writes.
        if (!loader || !loader->From(Fx2::InternalRamEnd).empty() || loader->Runs.empty())
            return KitStatusCode::InvalidParameter;
        // Load ends by releasing reset, so the loader is already running when the high records
        // arrive.
        KitStatus status = Load(kit, device, loader->Runs);
        if (status == KitStatusCode::Success)
            status = WriteRuns(kit, device, high, Fx2::RequestExternalRam);
        if (status != KitStatusCode::Success)
            return status;
    }
    return Load(kit, device, firmware.Below(Fx2::InternalRamEnd));
}
