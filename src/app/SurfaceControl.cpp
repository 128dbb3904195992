// SurfaceControl: what the surface window shows, taken from the display model.
#include "app/SurfaceControl.h"

#include "app/SurfaceMirrorOf.h"
#include "app/SurfaceQueries.h"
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
    std::error_code ec;
    OpticsPath = std::filesystem::current_path(ec) / SurfaceOpticsFileName;
    Plot.RegisterView(PlotViewKind::Plot, this);
}

// Leaves the plot first, so it no longer holds this view once teardown begins, then ends the
// worker while the other members still exist.
SurfaceControl::~SurfaceControl() {
    Plot.UnregisterView(this);
    Worker.reset();
}

// Follow does nothing while inactive, so activation has to catch up with changes made meanwhile.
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
    const SurfaceMirror mirror = SurfaceMirrorOf(*Mirror.Model, Plot);
    if (!HaveChoice || ChoiceMirror != Mirror.DeviceName || ApertureDiameter != mirror.Diameter) {
        if (!HaveChoice || ChoiceMirror != Mirror.DeviceName)
            Choice = LoadSurfaceOptics(OpticsPath, Mirror.DeviceName);
        HaveChoice = true;
        ChoiceMirror = Mirror.DeviceName;
        ApertureDiameter = mirror.Diameter;
        SendOptics();
    }
    Worker->SetMirror(mirror, Settings);
    std::vector<int> volts = DisplayedVolts(Plot);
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

void SurfaceControl::SendOptics() {
    SurfaceOptics optics = Choice.Optics(ApertureDiameter);
    optics.Psf = PsfOn;
    if (!(Worker->Optics() == optics))
        Worker->SetOptics(optics);
}

std::string SurfaceControl::SetOpticsChoice(const SurfaceOpticsChoice& choice) {
    Choice = choice;
    if (!HaveChoice && Mirror.Model) {
        HaveChoice = true;
        ChoiceMirror = Mirror.DeviceName;
    }
    SendOptics();
    if (!HaveChoice)
        return {};
    return SaveSurfaceOptics(OpticsPath, ChoiceMirror, choice).value_or("");
}

void SurfaceControl::SetPsf(bool on) {
    PsfOn = on;
    SendOptics();
}

void SurfaceControl::SetOpticsFile(std::filesystem::path file) {
    OpticsPath = std::move(file);
    HaveChoice = false;
    Follow();
}

long SurfaceControl::RequestInverse(const std::array<double, ZernikeTermCount>& micrometres,
                                    const std::vector<int>& base) {
    InverseRequest request;
    for (int k = 0; k < ZernikeTermCount; ++k)
        request.Target.Terms[static_cast<std::size_t>(k)] = micrometres[static_cast<std::size_t>(k)] * 1e-6;
    request.LimitVolts = Mirror.LimitVoltage;
    request.Base = base;
    return Worker->RequestInverse(request);
}

std::string SurfaceControl::Apply(const std::vector<int>& volts) {
    return ApplySurfaceVoltages(Groups, Plot, Mirror.LimitVoltage, volts, BeforeApply);
}

std::string SurfaceControl::SavePattern(const std::filesystem::path& path,
                                        const std::vector<int>& volts) const {
    return WriteSinglePattern(path, "Surface inverse", volts).value_or("");
}

void SurfaceControl::RequestZernikeTable(double micrometres) {
    Worker->RequestZernikeTable(micrometres * 1e-6, Mirror.LimitVoltage);
}

// Caption k is paired with voltages k, so ZernikeTerms and table.Terms must keep the same term
// order. As in Apply, an empty string comes back when there is no error text.
std::string SurfaceControl::SaveZernikeTable(const std::filesystem::path& path,
                                             const SurfaceZernikeTable& table) {
    std::vector<NamedPattern> patterns;
    for (int k = 0; k < ZernikeTermCount; ++k)
        patterns.push_back({ZernikeTerms[static_cast<std::size_t>(k)].Caption,
                            table.Terms[static_cast<std::size_t>(k)].Volts});
    return WritePatternSet(path, "Surface model Zernike influences", patterns).value_or("");
}
