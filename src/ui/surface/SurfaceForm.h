// SurfaceForm: the "Surface" window: the predicted mirror surface, live, with its measures.
#pragma once

#include "app/SurfaceControl.h"

#include <QWidget>

#include <atomic>
#include <memory>

class MirrorInfo;
class QLabel;
class QProgressDialog;
class QSpinBox;
class SurfacePaintBox;
class TActuatorPlot;

// Shows the newest surface the worker computed: the false-colour map with its colour bar in
// micrometres, peak-to-valley and RMS, and the fitted Zernike terms as bars. The window only
// follows the voltages while it is shown. Created hidden; closing hides it. mirror and plot must
// outlive the window.
class SurfaceForm : public QWidget {
    Q_OBJECT
public:
    SurfaceForm(const MirrorInfo& mirror, TActuatorPlot& plot, QWidget* parent = nullptr);
    ~SurfaceForm() override;

    SurfaceControl& Control() { return *Surface; }
    // The frame on screen (null before the first).
    const std::shared_ptr<const SurfaceFrame>& Shown() const { return Frame; }

    // Takes the worker's newest status and surface (the worker posts this to the GUI thread).
    void TakeNews();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowStatus(const SurfaceWorkerStatus& status);
    void OnGridSizeChange(int points);

    std::atomic<bool> NewsPosted{false};
    std::unique_ptr<SurfaceControl> Surface;
    std::shared_ptr<const SurfaceFrame> Frame;

    SurfacePaintBox* MapBox;
    SurfacePaintBox* ChartBox;
    QLabel* PVLabel;
    QLabel* RMSLabel;
    QLabel* StatusLabel;
    QSpinBox* GridSizeBox;
    QProgressDialog* SetupProgress = nullptr;
};
