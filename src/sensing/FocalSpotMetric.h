// FocalSpotMetric: how sharp the focal spot is, as the signal of the sensorless loop.
#pragma once

#include "sensing/WavefrontSensor.h"

// Which measure of the focal-plane image the metric gives. Both rise as the wavefront flattens.
enum class FocalSpotMeasure {
    Sharpness, // sum I^2 / (sum I)^2
    Peak,      // max I / sum I
};

// Signal = {metric} of each frame. I is a pixel's counts above the background (the frame's
// median), for the pixels that stand out of the noise by more than NoiseDeviations (the noise
// being 1.4826 x the median absolute deviation from the background, at least one count), 0 for
// the rest: without that floor the many pixels of background noise would outweigh a faint spot.
// Lit stays empty; the residual and Strehl are NaN (a metric alone does not tell them). A frame
// of another size than given, or one without light above the floor, fails with why.
class FocalSpotMetric final : public WavefrontSensor {
public:
    FocalSpotMetric(FocalSpotMeasure measure, int width, int height);

    Result<SensorReading> Read(const CameraFrame& frame) override;
    int SignalCount() const override { return 1; }
    // "focal-spot sharpness frame 128x128" (or "peak").
    std::string Geometry() const override;
    FocalSpotMeasure Measure() const { return Kind; }

    static const char* MeasureName(FocalSpotMeasure measure);
    static constexpr double NoiseDeviations = 5;

private:
    FocalSpotMeasure Kind;
    int Width, Height;
};
