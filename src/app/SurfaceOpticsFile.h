// SurfaceOpticsFile: each mirror's pupil and optics for the surface, remembered between runs.
#pragma once

#include "surface/SurfaceOptics.h"

#include <filesystem>
#include <optional>
#include <string>

// What was chosen for one mirror, in the units the window and scripts use.
struct SurfaceOpticsChoice {
    double PupilDiameterMm = 0.0; // 0: the whole aperture
    double PupilOffsetXMm = 0.0;  // the pupil centre from the mirror centre (+Y drawn downward)
    double PupilOffsetYMm = 0.0;
    bool Wavefront = false; // show the reflected wavefront instead of the surface
    double IncidenceDegrees = 0.0;
    double WavelengthNm = 633.0; // for the point-spread function and Strehl ratio
    bool operator==(const SurfaceOpticsChoice&) const = default;

    static constexpr double MaxIncidenceDegrees = 85.0;
    static constexpr double MinWavelengthNm = 100.0;
    static constexpr double MaxWavelengthNm = 20000.0;

    // The optics on an aperture of apertureDiameter metres (the pupil is checked against the grid
    // by the surface analysis, which falls back to the whole aperture).
    SurfaceOptics Optics(double apertureDiameter) const;
    // Why the angle or wavelength is out of range, or nothing. The pupil is checked against the
    // model's aperture (PupilProblem).
    std::optional<std::string> Problem() const;
};

// The file "surface.ini" in the directory the program runs in, one section per mirror named after
// the mirror's device name: [Mirror <name>] with PupilDiameter, PupilOffsetX, PupilOffsetY (mm),
// Wavefront (0/1), Incidence (degrees), Wavelength (nm). The run folder rather than the device
// folder: the pupil belongs to the bench the mirror sits in, and the device folder may be shared.
inline constexpr const char* SurfaceOpticsFileName = "surface.ini";

// The choice stored for mirror, or the defaults (a missing file, section or unreadable value).
SurfaceOpticsChoice LoadSurfaceOptics(const std::filesystem::path& file, const std::string& mirror);
// Stores the choice for mirror, keeping every other line of the file. Returns why it could not.
std::optional<std::string> SaveSurfaceOptics(const std::filesystem::path& file, const std::string& mirror,
                                             const SurfaceOpticsChoice& choice);
