// SurfaceFigures: measuring one surface for the pupil, the quantity and the range of the model.
#include "surface/SurfaceFigures.h"

#include <cmath>
#include <cstdio>
#include <limits>

SurfaceAnalysis::SurfaceAnalysis(const SurfaceModel& model, const SurfaceOptics& optics)
    : Model(model), Settings(optics), PupilError(PupilProblem(optics.Pupil, model.Grid())) {
    if (PupilError)
        Settings.Pupil = {};
    Fit = std::make_unique<ZernikeFitter>(model.Grid(), Settings.Pupil);
    if (Settings.Psf)
        Psf = std::make_unique<SurfacePsf>(model.Grid(), Settings.Pupil, Settings.PsfPupilPixels,
                                           Settings.PsfSize);
}

SurfaceAnalysis::~SurfaceAnalysis() = default;

SurfaceFigures SurfaceAnalysis::Measure(std::span<const double> surface) const {
    SurfaceFigures f;
    f.Optics = Settings;
    const double factor = Settings.Factor();
    std::vector<double> shown(surface.begin(), surface.end());
    if (factor != 1.0)
        for (double& v : shown)
            v *= factor;
    f.Statistics = MeasureSurface(Model.Grid(), Fit->Pupil(), shown);
    f.Zernike = Fit->Fit(shown);
    double highest = 0.0, lowest = 0.0;
    for (double v : surface)
        if (!std::isnan(v)) {
            highest = std::max(highest, v);
            lowest = std::min(lowest, v);
        }
    f.Peak = std::max(highest, -lowest);
    f.RangeWarning = RangeWarning(Model, surface);
    f.OutOfRange = !f.RangeWarning.empty();
    if (Psf)
        f.Psf = std::make_shared<const PsfImage>(
            Psf->Compute(surface, Settings.WavefrontFactor(), Settings.Wavelength));
    return f;
}

std::string RangeWarning(const SurfaceModel& model, std::span<const double> surface) {
    double highest = 0.0, lowest = 0.0;
    for (double v : surface)
        if (!std::isnan(v)) {
            highest = std::max(highest, v);
            lowest = std::min(lowest, v);
        }
    const auto text = [](double deflection, double range, const char* gap) {
        char line[200];
        std::snprintf(
            line, sizeof line,
            "Predicted deflection %.1f \u00b5m exceeds the model's range of %.1f \u00b5m (a third of "
            "the %s): the linear model does not hold there (pull-in).",
            deflection * 1e6, range * 1e6, gap);
        return std::string(line);
    };
    if (highest > model.RangeTowards())
        return text(highest, model.RangeTowards(), "gap");
    if (-lowest > model.RangeAway())
        return text(-lowest, model.RangeAway(), "pull-up gap");
    return {};
}
