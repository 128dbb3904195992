// SurfaceControl: keeps the predicted surface following the mirror and its voltages.
#pragma once

#include "model/PlotView.h"
#include "surface/SurfaceWorker.h"

#include <functional>
#include <memory>
#include <vector>

class MirrorInfo;
class TActuatorPlot;

// Registered with the display model as a view of its field, so every voltage change that the
// views are repainted for reaches the surface too (clicks, groups, patterns, Zernike, ...). It
// only hands the voltages to the worker: the voltage path never waits for a surface. GUI thread
// only, except news, which the worker calls on its own thread.
class SurfaceControl final : public PlotView {
public:
    SurfaceControl(const MirrorInfo& mirror, TActuatorPlot& plot, std::function<void()> news);
    ~SurfaceControl() override;
    SurfaceControl(const SurfaceControl&) = delete;
    SurfaceControl& operator=(const SurfaceControl&) = delete;

    // Whether the surface is shown: only then does it follow.
    void SetActive(bool active);
    bool Active() const { return IsActive; }

    // Sends the current mirror (when it changed) and voltages (when they changed) to the worker.
    void Follow();

    // Points across the aperture; the model is rebuilt.
    void SetGridSize(int points);
    int GridSize() const { return Settings.GridSize; }

    SurfaceWorkerStatus Status() const { return Worker->Status(); }
    std::shared_ptr<const SurfaceFrame> LatestFrame() const { return Worker->LatestFrame(); }
    const SurfaceWorker& Work() const { return *Worker; }

    // PlotView
    bool IsVisible() const override { return IsActive; }
    void Repaint() override { Follow(); }

private:
    const MirrorInfo& Mirror;
    TActuatorPlot& Plot;
    SurfaceSettings Settings;
    bool IsActive = false;
    std::vector<int> SentVolts;
    bool SentAny = false;
    std::unique_ptr<SurfaceWorker> Worker;
};
