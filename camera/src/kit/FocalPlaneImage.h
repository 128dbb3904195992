// FocalPlaneImage: the point-spread function of pupil x wavefront, as photoelectrons per pixel.
#pragma once

#include "kit/FftwPlans.h"
#include "kit/PupilSampler.h"

#include <memory>
#include <vector>

// The far field of the pupil by one FFT of N x N samples (N at least the frame's larger side): a
// pupil D samples across gives N / D pixels per lambda/D, so D = N / PlateScale. The optical axis
// falls on pixel (width/2, height/2); the flux through the pupil is PhotonsPerMs x ExposureMs,
// of which the part landing outside the frame is lost.
class FocalPlaneImage {
public:
    // electrons: width x height, row-major (signal only: no background, no noise).
    void Render(const BenchSettings& settings, const BeamState& beam, int width, int height,
                std::vector<float>& electrons);
    // The transform's size used for the last frame.
    int TransformSize() const { return N; }

private:
    void Prepare(const BenchSettings& settings, BenchPupilShape shape, int width, int height);

    int N = 0;
    double PlateScale = 0;
    BenchPupilShape Shape = BenchPupilShape::Disk;
    std::vector<int> Cells; // the transform's index of each pupil point
    PupilSampler Sampler;
    std::vector<float> Wavefront;
    std::unique_ptr<FftwBuffer> Field;
};
