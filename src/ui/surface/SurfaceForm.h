// SurfaceForm: the "Surface" window: the predicted mirror surface, live, with its measures.
#pragma once

#include "app/SurfaceControl.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class ControlGroups;
class MirrorInfo;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QProgressDialog;
class QSpinBox;
class SurfacePaintBox;
class TActuatorPlot;

// Shows the newest surface the worker computed: the false-colour map with its colour bar in
// micrometres, peak-to-valley and RMS, and the fitted Zernike terms as bars. The window only
// follows the voltages while it is shown. Below, the inverse: Zernike terms in micrometres, the
// voltages found for them with the residual RMS, "Apply" and "Save as pattern". Created hidden;
// closing hides it. mirror, plot, groups and output (whose running waveform it
// follows) must outlive the window.
class SurfaceForm : public QWidget {
    Q_OBJECT
public:
    SurfaceForm(const MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups* groups = nullptr,
                std::function<void()> beforeApply = {}, QWidget* parent = nullptr,
                const ZOLToutputThread* output = nullptr);
    ~SurfaceForm() override;

    SurfaceControl& Control() { return *Surface; }
    // The frame on screen (null before the first).
    const std::shared_ptr<const SurfaceFrame>& Shown() const { return Frame; }

    // Takes the worker's newest status and surface (the worker posts this to the GUI thread).
    void TakeNews();

    // The handlers of the inverse's buttons; the save handler asks for the path, then calls
    // SavePatternTo, which returns why it could not save (empty when it did).
    void SurfaceSolveButtonClick();
    void SurfaceApplyButtonClick();
    void SurfaceSavePatternButtonClick();
    QString SavePatternTo(const QString& path);
    // "Save Zernike table": asks for the path, then RequestZernikeTableFor, which has the worker
    // find the voltages of each term at the amplitude box's value and writes them to path when
    // they arrive.
    void SurfaceSaveTableButtonClick();
    void RequestZernikeTableFor(const QString& path);
    // Export of the surface on screen: the grid as CSV, the view as PNG. Each returns why it
    // could not write the file (empty when it did).
    void SurfaceExportCsvButtonClick();
    void SurfaceExportPngButtonClick();
    QString ExportCsvTo(const QString& path);
    QString ExportPngTo(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowStatus(const SurfaceWorkerStatus& status);
    void ShowInverse();
    void WriteArrivedTable();
    // The answer that belongs to the model on screen, or null.
    std::shared_ptr<const SurfaceInverseAnswer> CurrentAnswer() const;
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
    std::array<QDoubleSpinBox*, ZernikeTermCount> TargetBoxes{};
    QPushButton* ExportCsvButton;
    QPushButton* ExportPngButton;
    QPushButton* SolveButton;
    QPushButton* ApplyButton;
    QPushButton* SavePatternButton;
    QPushButton* SaveTableButton;
    QDoubleSpinBox* TableAmplitudeBox;
    QString PendingTablePath;
    std::shared_ptr<const SurfaceZernikeTable> TableBefore;
    QLabel* ResidualLabel;
    QLabel* TableLabel;
    QProgressDialog* SetupProgress = nullptr;
};
