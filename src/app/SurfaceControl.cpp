// SurfaceControl: what the surface window shows, taken from the display model.
#include "app/SurfaceControl.h"

#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"

SurfaceControl::SurfaceControl(const MirrorInfo& mirror, TActuatorPlot& plot, std::function<void()> news)
    : Mirror(mirror), Plot(plot), Worker(std::make_unique<SurfaceWorker>(std::move(news))) {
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
    if (SentAny && volts == SentVolts)
        return;
    SentAny = true;
    SentVolts = volts;
    Worker->SubmitVoltages(std::move(volts));
}
