// SurfaceQueries: the predicted surface and the inverse computed at once, for scripts.
#pragma once

#include "app/SurfaceOpticsFile.h"
#include "surface/SurfaceFigures.h"
#include "surface/SurfaceInverse.h"
#include "surface/SurfaceModel.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ControlGroups;
class MirrorInfo;
class TActuatorPlot;

// The voltage of every actuator as the display holds it, by actuator number.
std::vector<int> DisplayedVolts(const TActuatorPlot& plot);

// Puts volts (by actuator number) on the mirror through the control groups, each held to
// 0..limit, after beforeApply (which ends the sources the voltages replace). Returns why it
// could not, or an empty text; then nothing changed.
std::string ApplySurfaceVoltages(ControlGroups* groups, const TActuatorPlot& plot, int limit,
                                 const std::vector<int>& volts, const std::function<void()>& beforeApply);

// One surface measured for the optics in force.
struct SurfaceQueryResult {
    std::string Error; // why nothing was computed; the rest is empty then
    SurfaceOpticsChoice Choice;
    SurfaceOptics Optics;
    std::optional<std::string> PupilProblem; // the pupil refused: the whole aperture was used
    std::vector<int> Volts;
    std::vector<double> Surface; // metres of surface, whole grid, NaN outside the aperture
    SurfaceFigures Figures;      // of the quantity chosen, over the pupil
    const SurfaceGrid* Grid = nullptr;
};

struct SurfaceInverseQuery {
    std::string Error;
    SurfaceOpticsChoice Choice;
    SurfaceOptics Optics;
    std::optional<std::string> PupilProblem;
    int LimitVolts = 0;
    bool FromBias = false;        // the search started from the bias (Result.Bias)
    InverseResult Result;         // ResidualRms / RequestedRms: metres of surface
    SurfaceQueryResult Predicted; // the surface of Result.Volts
};

// Builds the model of the mirror in the display when first asked (and again when the mirror
// changes), and answers at once on the caller's thread with the operations the surface window's
// worker uses: the model's surface, SurfaceAnalysis::Measure and SurfaceInverse::Solve. The
// optics are those stored for the mirror in opticsFile (what the window chose).
class SurfaceQueries {
public:
    SurfaceQueries(const MirrorInfo& mirror, const TActuatorPlot& plot, std::filesystem::path opticsFile);
    ~SurfaceQueries();
    SurfaceQueries(const SurfaceQueries&) = delete;
    SurfaceQueries& operator=(const SurfaceQueries&) = delete;

    // volts: by actuator number (the displayed voltages when empty). wavefront overrides the
    // stored choice when given.
    SurfaceQueryResult Measure(const std::vector<int>& volts, std::optional<bool> wavefront = {});
    // terms: micrometres of the quantity chosen, over the pupil; within 0..limitVolts. With
    // fromBias the search starts from the mid-range voltage on every actuator.
    SurfaceInverseQuery FindVoltages(const std::array<double, 12>& micrometres, int limitVolts, bool fromBias,
                                     std::optional<bool> wavefront = {});

    const std::filesystem::path& OpticsFile() const { return Options; }

private:
    struct Cache;
    // The model for the mirror in the display, built when needed; null with error set.
    const Cache* Current(std::string& error);
    const MirrorInfo& Mirror;
    const TActuatorPlot& Plot;
    std::filesystem::path Options;
    std::unique_ptr<Cache> Built;
};
