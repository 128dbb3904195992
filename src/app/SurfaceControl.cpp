// SurfaceControl: what the surface window shows, taken from the display model.
#include "app/SurfaceControl.h"

#include "app/SurfaceMirrorOf.h"
#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "shaping/ControlGroups.h"
#include "shaping/RunModes.h"
#include "shaping/VoltageChangeListener.h"
#include "surface/SurfacePattern.h"

#include <algorithm>
#include <optional>

void EndOtherSourcesForSurfaceApply(RunModes& modes, ControlGroups& groups) {
    modes.SetRunMode(rmManual, rsStopped);
    groups.VoltagesReplaced(VoltageChange::Shape);
}

SurfaceControl::SurfaceControl(const MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups* groups,
                               std::function<void()> beforeApply, std::function<void()> news,
                               const ZOLToutputThread* output)
    : Mirror(mirror), Plot(plot), Groups(groups), BeforeApply(std::move(beforeApply)), Output(output),
      Worker(std::make_unique<SurfaceWorker>(std::move(news))) {
    Plot.RegisterView(PlotViewKind::Plot, this);
}

SurfaceControl::~SurfaceControl() {
    Plot.UnregisterView(this);
    Worker.reset();
}

void SurfaceControl::SetActive(bool active) {
    IsActive = active;
    if (active)
        Follow();
}

void SurfaceControl::SetGridSize(int points) {
    Settings.GridSize = points;
    Follow();
}

void SurfaceControl::Follow() {
    if (!IsActive || !Mirror.Model)
        return;
    // The worker compares the mirror with the one it has and rebuilds only on a change.
    Worker->SetMirror(SurfaceMirrorOf(*Mirror.Model, Plot), Settings);
    std::vector<int> volts(static_cast<std::size_t>(Plot.ShapeCount()));
    for (int i = 0; i < Plot.ShapeCount(); ++i)
        volts[static_cast<std::size_t>(i)] = Plot.GetActuatorVoltage(i);
    const std::optional<ZOLToutputThread::WaveSnapshot> wave =
        Output != nullptr ? Output->RunningWave() : std::nullopt;
    SentWave = wave.has_value();
    if (wave)
        for (int a : wave->Actuators)
            if (a < Plot.ShapeCount())
                volts[static_cast<std::size_t>(a)] = wave->Volts;
    if (SentAny && volts == SentVolts)
        return;
    SentAny = true;
    SentVolts = volts;
    Worker->SubmitVoltages(std::move(volts));
}

void SurfaceControl::FollowOutput() {
    if (IsActive && Output != nullptr && (SentWave || Output->GetCurrentMode() == OutputMode::Waveform))
        Follow();
}

void SurfaceControl::RequestInverse(const std::array<double, ZernikeTermCount>& micrometres) {
    ZernikeCoefficients target;
    for (int k = 0; k < ZernikeTermCount; ++k)
        target.Terms[static_cast<std::size_t>(k)] = micrometres[static_cast<std::size_t>(k)] * 1e-6;
    Worker->RequestInverse(target, Mirror.LimitVoltage);
}

std::string SurfaceControl::Apply(const std::vector<int>& volts) {
    if (Groups == nullptr || !Groups->HasTable())
        return "There are no control groups to apply the voltages through.";
    if (static_cast<int>(volts.size()) != Plot.ShapeCount())
        return "The mirror changed since these voltages were found.";
    if (BeforeApply)
        BeforeApply();
    const int limit = std::max(Mirror.LimitVoltage, 0);
    for (std::size_t i = 0; i < volts.size(); ++i)
        Groups->SetChannelVoltage(static_cast<int>(i), std::clamp(volts[i], 0, limit));
    Groups->ApplyVoltages();
    return {};
}

std::string SurfaceControl::SavePattern(const std::filesystem::path& path,
                                        const std::vector<int>& volts) const {
    return WriteSinglePattern(path, "Surface inverse", volts).value_or("");
}

void SurfaceControl::RequestZernikeTable(double micrometres) {
    Worker->RequestZernikeTable(micrometres * 1e-6, Mirror.LimitVoltage);
}

std::string SurfaceControl::SaveZernikeTable(const std::filesystem::path& path,
                                             const SurfaceZernikeTable& table) {
    std::vector<NamedPattern> patterns;
    for (int k = 0; k < ZernikeTermCount; ++k)
        patterns.push_back({ZernikeTerms[static_cast<std::size_t>(k)].Caption,
                            table.Terms[static_cast<std::size_t>(k)].Volts});
    return WritePatternSet(path, "Surface model Zernike influences", patterns).value_or("");
}
