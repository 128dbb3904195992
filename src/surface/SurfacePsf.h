// SurfacePsf: the far-field intensity of the reflected wavefront over the pupil, and its Strehl ratio.
#pragma once

#include "surface/SurfaceGrid.h"
#include "surface/SurfacePupil.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

// Intensity relative to the peak of the flat pupil's, so the peak of the image is the Strehl ratio.
struct PsfImage {
    int Size = 0;                 // Size x Size pixels, the optical axis at (Size / 2, Size / 2)
    std::vector<float> Intensity; // row-major, row r at angle (r - Size / 2) x AngularStep in y
    double AngularStep = 0.0;     // radians per pixel: wavelength / (Size x pupil pixel)
    double Strehl = 0.0;          // refined peak over the flat pupil's peak
    double Marechal = 0.0;        // exp(-(2 pi sigma / wavelength)^2), sigma without piston and tilt
    double WavefrontRms = 0.0;    // sigma, metres
};

// The pupil is resampled at pupilPixels across (bilinearly from the grid, each pixel weighed by
// its area inside the pupil) and zero-padded to size x size for one FFT (FFTW). The plan is made
// once, under a lock (FFTW's planner is not thread-safe); Compute allocates its own buffers, so a
// SurfacePsf may be used by several threads at once.
class SurfacePsf {
public:
    SurfacePsf(const SurfaceGrid& grid, const SurfacePupil& pupil, int pupilPixels = 128, int size = 512);
    ~SurfacePsf();
    SurfacePsf(const SurfacePsf&) = delete;
    SurfacePsf& operator=(const SurfacePsf&) = delete;

    // surface: the whole grid in metres (NaN outside the aperture); wavefrontFactor: metres of
    // wavefront per metre of surface (2 cos of the angle of incidence).
    PsfImage Compute(std::span<const double> surface, double wavefrontFactor, double wavelength) const;

    int Size() const { return Padded; }
    int PupilPixels() const { return Pixels; }

private:
    struct Plan;
    SurfaceGrid Grid;
    PupilSampling Sampling;
    int Pixels;
    int Padded;
    std::vector<double> Amplitude;                   // Pixels^2: each pixel's area inside the pupil, 0..1
    std::vector<std::array<int, 4>> Corners;         // per pupil pixel: the grid entries around it
    std::vector<std::array<double, 4>> CornerWeight; // bilinear weights of those entries
    double FlatPeak = 0.0;
    std::unique_ptr<Plan> Fft;
};
