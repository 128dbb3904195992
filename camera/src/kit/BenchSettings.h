// BenchSettings: the [Bench] section of panx.ini: what the simulated camera sees of the bench.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

class ProfileIni;

// The optics and the sensor of the simulated bench. Values that cannot be read, or lie outside
// their range, give the default (as every panx.ini value does).
struct BenchSettings {
    enum class ImageKind { Ramp, Psf, ShackHartmann };

    ImageKind Image = ImageKind::Ramp; // Image=ramp | psf | shack-hartmann
    std::filesystem::path File;        // File=; empty: DefaultBenchFilePath()

    double WavelengthNm = 633.0; // WavelengthNm
    double PupilMm = 10.0;       // PupilMm: the pupil's diameter when no bench file gives one

    double PlateScale = 2.0; // PlateScale: pixels per lambda/D of the focal-plane image (1..64)

    int Lenslets = 16;           // Lenslets: across the pupil (1..128)
    double LensletPitchUm = 150; // LensletPitchUm
    double LensletFocalMm = 5.0; // LensletFocalMm
    double PixelUm = 9.375;      // PixelUm: the sensor's pixel pitch

    double ExposureMs = 10.0;     // ExposureMs
    double PhotonsPerMs = 100.0;  // PhotonsPerMs: photoelectrons per ms through the whole pupil
    double BackgroundPerMs = 0.2; // BackgroundPerMs: photoelectrons per pixel per ms
    bool PhotonNoise = true;      // PhotonNoise=1 | 0
    double ReadNoise = 1.0;       // ReadNoise: electrons RMS per pixel
    double Gain = 1.0;            // Gain: electrons per count; counts saturate at 255
    std::uint64_t Seed = 1;       // Seed: the noise and the phase screen

    // Static aberration, micrometres RMS over the pupil, Noll order: Z1..Z36 (index 0 unused).
    static constexpr int ZernikeTerms = 36;
    std::array<double, ZernikeTerms + 1> Zernike{};

    // Turbulence: a Kolmogorov phase screen when R0Mm > 0 (r0 at the bench's wavelength), blown
    // across the pupil along +x at WindMs metres per second (one exposure per frame).
    double R0Mm = 0.0;
    double WindMs = 0.0;

    static BenchSettings FromIni(const ProfileIni& ini);
    static const char* ImageName(ImageKind kind);
};
