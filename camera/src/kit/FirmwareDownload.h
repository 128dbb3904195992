// FirmwareDownload: the EZ-USB FX2 firmware load sequence over a kit's control writes.
#pragma once

#include "IntelHex.h"
#include "kit/Kit.h"

namespace Fx2 {
constexpr uint16_t CpuControlRegister = 0xE600; // CPUCS on the FX2 family
constexpr uint8_t RequestInternalRam = 0xA0;    // the chip's own loader
constexpr uint8_t RequestExternalRam = 0xA3;    // served by a second-stage loader
constexpr uint8_t VendorOut = 0x40;
constexpr uint32_t InternalRamEnd = 0x2000; // records from here on need the loader
constexpr uint16_t MaxPiece = 64;
constexpr uint32_t ControlTimeoutMs = 1000;
} // namespace Fx2

// Runs the firmware: CPU held in reset, the records below 0x2000 written with 0xA0 in pieces of
// at most 64 bytes, reset released. An image with records at 0x2000 and above first runs loader
// (which must lie wholly below 0x2000) and writes those records with 0xA3; without a loader such
// an image is refused before anything is sent. Returns the first failing kit status, or Success.
KitStatus DownloadFirmware(Kit& kit, KitDevice* device, const IntelHexImage& firmware,
                           const IntelHexImage* loader);
