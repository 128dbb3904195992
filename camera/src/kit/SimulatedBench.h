// SimulatedBench: what the simulated camera sees: zolt's wavefront from the bench file, imaged.
#pragma once

#include "kit/BenchSettings.h"
#include "kit/FocalPlaneImage.h"
#include "kit/ShackHartmannImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Frame n of the configured image (panx.ini [Bench] Image). Each frame reads the bench file
// afresh; without a usable one (zolt not running, publishing off, a stale or corrupt file) the
// frame shows the flat wavefront with the bench's own aberration, and Status says why; TakeNotice
// hands that reason out once, when frames first fall back (or fall back for another reason).
class SimulatedBench {
public:
    bool Renders(const BenchSettings& settings) const {
        return settings.Image != BenchSettings::ImageKind::Ramp;
    }
    std::vector<std::uint8_t> Frame(const BenchSettings& settings, std::uint16_t width, std::uint16_t height,
                                    std::uint32_t n);
    // The photoelectrons of a frame before the sensor reads them out, for a given wavefront
    // (null: flat), and the spots of the last Shack-Hartmann frame.
    const std::vector<float>& Light(const BenchSettings& settings, const BenchWavefront* mirror, int width,
                                    int height, std::uint32_t n);
    const std::vector<ShackHartmannImage::Spot>& Spots() const { return Lenslets.Spots(); }
    // Why the last frame did not use the bench file (empty when it did).
    const std::string& Status() const { return Problem; }
    // The reason not yet handed out, then empty until a frame uses the file or the reason changes.
    std::string TakeNotice();

private:
    FocalPlaneImage Focal;
    ShackHartmannImage Lenslets;
    std::vector<float> Electrons;
    std::string Problem;
    std::string Noticed; // the reason last handed out
    bool Pending = false;
};
