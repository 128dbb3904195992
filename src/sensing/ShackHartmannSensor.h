// ShackHartmannSensor: wavefront slopes from the spots of a lenslet array, and the wavefront they fit.
#pragma once

#include "platform/BenchFile.h"
#include "sensing/LensletGrid.h"
#include "sensing/LensletSlopes.h"
#include "sensing/ShackHartmannGeometry.h"
#include "sensing/SpotCentroids.h"
#include "sensing/WavefrontSensor.h"
#include "sensing/ZernikeSlopeFit.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Register() finds the lenslet grid on a reference frame (the flat bench or a reference source)
// and takes the reference centroids of the sub-apertures with light enough; Read() then measures
// each registered sub-aperture's thresholded centre of gravity. Signal: the x slopes of the
// registered sub-apertures, then their y slopes, in radians of wavefront tilt (spot shift x pixel
// pitch / focal length; +x to increasing columns, +y to increasing rows, down the frame); a
// sub-aperture without light enough in the frame is not Lit and gives slope 0. The residual and
// Strehl come from a least-squares fit of Zernike terms Z2..Z<FitTerms()> to the lit slopes,
// piston and tilt left out of the RMS. Not thread-safe: one thread reads (the loop's), and copies
// what others show.
class ShackHartmannSensor final : public WavefrontSensor {
public:
    struct SubAperture {
        int Column = 0, Row = 0;               // its lenslet in the array (0..Lenslets-1)
        PixelBox Box;                          // the pixels its centroid is taken over
        double ReferenceX = 0, ReferenceY = 0; // its reference spot (pixels, centres at i + 0.5)
    };

    explicit ShackHartmannSensor(ShackHartmannGeometry geometry = {});

    // Registers on the reference frame, replacing any earlier registration; fails with why (no
    // light, fewer whole lenslets in the frame than the array, no sub-aperture with light enough),
    // keeping the earlier registration.
    Result<void> Register(const CameraFrame& reference);
    bool Registered() const { return Grid.has_value(); }

    Result<SensorReading> Read(const CameraFrame& frame) override;
    int SignalCount() const override { return 2 * static_cast<int>(Subs.size()); }
    // "shack-hartmann frame 256x256 lenslets 16 pitch 16px focal 5mm pixel 9.375um wavelength
    // 633nm threshold 0.1 minflux 50 registerfraction 0.3 origin 0,0 subapertures 208 mask fb884ab1"
    // (the registered set as a hash; "unregistered" in place of origin, sub-apertures and mask).
    std::string Geometry() const override;
    const ShackHartmannGeometry& Optics() const { return Settings; }

    // For the Loop window: the registered sub-apertures in Signal's order, and for each the
    // centroid and light of the last Read (its reference centroid and not lit until one).
    const std::vector<SubAperture>& SubApertures() const { return Subs; }
    const std::vector<SpotCentroid>& LastCentroids() const { return Centroids; }
    const std::vector<bool>& LastLit() const { return Lit; }
    // The last Read's Zernike coefficients (micrometres RMS, by Noll index, 0 and 1 unused).
    const std::vector<double>& LastZernikeUm() const { return Coefficients; }
    int FitTerms() const { return Fit ? Fit->HighestTerm() : 0; }

    // The Signal this sensor would measure for a wavefront (micrometres) given on the pupil as a
    // function of (u, v) in units of the pupil's radius (+u along the sensor's +x, +v along +y),
    // the pupil a disk imaged onto the whole lenslet array: every registered sub-aperture's mean
    // slope (LensletSlopes). Empty before registration.
    std::vector<double> ModelSignal(const std::function<double(double u, double v)>& wavefrontUm) const;
    // The same for a wavefront grid as zolt publishes it for the bench (docs/bench-file.md): its
    // pupil (centre, diameter, shape) imaged onto the array, the grid interpolated bilinearly from
    // its points inside the aperture, as the simulated bench renders it.
    std::vector<double> ModelSignal(const BenchWavefront& wavefront) const;

private:
    std::vector<double> SignalOf(const std::vector<LensletSlopes::Slope>& slopes) const;
    std::vector<LensletSlopes::Lenslet> Lenslets() const;

    ShackHartmannGeometry Settings;
    int Width = 0, Height = 0;
    std::optional<LensletGrid> Grid;
    std::vector<SubAperture> Subs;
    std::vector<PixelBox> Boxes;
    std::unique_ptr<LensletSlopes> Sampling;
    std::unique_ptr<ZernikeSlopeFit> Fit;
    SpotCentroids Measurer;
    std::vector<SpotCentroid> Centroids;
    std::vector<bool> Lit;
    std::vector<double> Coefficients;
};
