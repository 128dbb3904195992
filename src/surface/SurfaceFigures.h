// SurfaceFigures: everything measured on one predicted surface for the optics in force.
#pragma once

#include "surface/SurfaceModel.h"
#include "surface/SurfaceOptics.h"
#include "surface/SurfacePsf.h"
#include "surface/SurfaceStatistics.h"
#include "surface/ZernikeFit.h"

#include <memory>
#include <span>
#include <string>

// Statistics and Zernike terms are of the quantity the optics choose (surface or wavefront, in
// metres) over the pupil; the range check is of the surface over the whole aperture.
struct SurfaceFigures {
    SurfaceOptics Optics;
    SurfaceStatistics Statistics;
    ZernikeCoefficients Zernike;
    double Peak = 0.0; // metres: the largest surface deflection over the aperture, either way
    // The deflection is beyond the linear model's range (a third of the gap): the text says so.
    bool OutOfRange = false;
    std::string RangeWarning;
    std::shared_ptr<const PsfImage> Psf; // only when Optics.Psf
};

// The pupil's sampling, fit and PSF plan for one model and one set of optics, made once; then
// immutable and usable from several threads. The model must outlive it.
class SurfaceAnalysis {
public:
    // An invalid pupil is replaced by the whole aperture (Problem() says why).
    SurfaceAnalysis(const SurfaceModel& model, const SurfaceOptics& optics);
    ~SurfaceAnalysis();

    // surface: the model's whole grid in metres (NaN outside the aperture).
    SurfaceFigures Measure(std::span<const double> surface) const;

    const SurfaceOptics& Optics() const { return Settings; }
    const ZernikeFitter& Fitter() const { return *Fit; }
    const PupilSampling& Pupil() const { return Fit->Pupil(); }
    const std::optional<std::string>& Problem() const { return PupilError; }

private:
    const SurfaceModel& Model;
    SurfaceOptics Settings;
    std::optional<std::string> PupilError;
    std::unique_ptr<ZernikeFitter> Fit;
    std::unique_ptr<SurfacePsf> Psf;
};

// The range warning for a surface (metres, whole grid) of this model, or an empty text:
// "Predicted deflection 43.9 um exceeds the model's range of 10.0 um (a third of the gap): the
// linear model does not hold there (pull-in)."
std::string RangeWarning(const SurfaceModel& model, std::span<const double> surface);
