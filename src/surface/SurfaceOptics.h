// SurfaceOptics: how the predicted surface is looked at: pupil, surface or wavefront, wavelength.
#pragma once

#include "surface/SurfacePupil.h"

#include <cmath>
#include <numbers>

// The figures, the grid, the fit, the inverse and the exports either describe the surface itself
// or the wavefront it reflects, 2 x surface x cos(angle of incidence). The point-spread function
// is always that of the reflected wavefront at Wavelength.
struct SurfaceOptics {
    SurfacePupil Pupil;
    bool Wavefront = false;
    double IncidenceDegrees = 0.0;
    double Wavelength = 633e-9; // metres
    bool Psf = false;           // compute the point-spread function with each surface
    int PsfPupilPixels = 128;   // pixels across the pupil
    int PsfSize = 512;          // pixels of the zero-padded field, and of the image
    bool operator==(const SurfaceOptics&) const = default;

    // What the quantity shown is per metre of surface.
    double Factor() const {
        return Wavefront ? 2.0 * std::cos(IncidenceDegrees * std::numbers::pi / 180.0) : 1.0;
    }
    // The reflected wavefront per metre of surface, whatever is shown.
    double WavefrontFactor() const { return 2.0 * std::cos(IncidenceDegrees * std::numbers::pi / 180.0); }
    const char* QuantityName() const { return Wavefront ? "wavefront" : "surface"; }
};
