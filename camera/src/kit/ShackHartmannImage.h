// ShackHartmannImage: the spots of a square lenslet array across the pupil, as photoelectrons.
#pragma once

#include "kit/PupilSampler.h"

#include <vector>

// Lenslets x Lenslets lenslets of LensletPitchUm, centred on the frame, the pupil imaged onto the
// whole array. Each lenslet with light brings its share of the flux to a spot displaced from the
// lenslet's centre by focal length x its mean wavefront slope (a plane fitted to the wavefront
// over its lit part). The spot is the core of a square lenslet's diffraction pattern: a Gaussian
// of the sinc^2 full width (0.886 lambda f / pitch), integrated over each pixel.
class ShackHartmannImage {
public:
    void Render(const BenchSettings& settings, const BeamState& beam, int width, int height,
                std::vector<float>& electrons);

    // Per lenslet (row-major), for tests: whether it has light, its spot's displacement (pixels).
    struct Spot {
        bool Lit = false;
        double CentreX = 0, CentreY = 0; // the lenslet's centre on the sensor (pixels)
        double ShiftX = 0, ShiftY = 0;
        double Flux = 0; // electrons
    };
    const std::vector<Spot>& Spots() const { return Last; }

private:
    struct Lenslet {
        int First = 0, Count = 0; // its points in the sampler
        double MeanU = 0, MeanV = 0;
        double Suu = 0, Suv = 0, Svv = 0; // for the plane fit
    };
    void Prepare(const BenchSettings& settings, BenchPupilShape shape);

    int Count = 0;
    BenchPupilShape Shape = BenchPupilShape::Disk;
    std::vector<Lenslet> Lenslets;
    PupilSampler Sampler;
    std::vector<float> Wavefront;
    std::vector<Spot> Last;
    std::vector<float> Profile;
};
