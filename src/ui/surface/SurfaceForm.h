// SurfaceForm: the "Surface" window: the predicted mirror surface, live, with its measures.
#pragma once

#include "app/SurfaceControl.h"
#include "painting/SurfacePicture.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class ControlGroups;
class MirrorInfo;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QTableWidget;
class QPushButton;
class QProgressDialog;
class QSpinBox;
class SurfacePaintBox;
class TActuatorPlot;

// Shows the newest surface the worker computed: the false-colour map (the surface or the reflected
// wavefront, with the pupil drawn) with its colour bar in micrometres (auto or locked, optionally
// symmetric about zero), peak-to-valley and RMS over the pupil, the fitted Zernike terms as bars
// and as a table of numbers (copied and exported beside the grid CSV), the point-spread function
// with its Strehl ratio when asked, and a warning when the deflection leaves the model's range.
// The pupil, angle and wavelength are kept per mirror in the settings file. The window only
// follows the voltages while it is shown. Below, the inverse: Zernike terms in micrometres, the
// voltages found for them with the predicted result (a preview on the map before Apply), the
// bias to start from when the shape needs a push, "Apply" and "Save as pattern". Created hidden;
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
    // ExportCsvTo also writes the Zernike terms beside the grid, as "<name>-zernike.csv" and
    // "<name>-zernike.json".
    QString ExportCsvTo(const QString& path);
    QString ExportPngTo(const QString& path);
    // Copies the Zernike terms on screen (Noll index, name, micrometres RMS) to the clipboard.
    void SurfaceCopyTermsButtonClick();
    // Asks again from the bias the last answer offered (its shape needed a push).
    void SurfaceBiasButtonClick();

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
    void OnOpticsEdited();
    void OnScaleChanged();
    void ShowOpticsChoice();
    void ShowFigures();
    SurfaceColourScale Scale() const;
    // What the map draws: the frame, or the proposal while the preview is on.
    SurfaceMapView MapView() const;
    std::array<double, ZernikeTermCount> TargetMicrometres() const;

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
    QTableWidget* TermsTable;
    QPushButton* CopyTermsButton;
    QCheckBox* LockScaleBox;
    QCheckBox* SymmetricScaleBox;
    QDoubleSpinBox* ScaleLowBox;
    QDoubleSpinBox* ScaleHighBox;
    QCheckBox* PreviewBox;
    QLabel* PreviewLabel;
    QPushButton* BiasButton;
    QDoubleSpinBox* PupilDiameterBox;
    QDoubleSpinBox* PupilXBox;
    QDoubleSpinBox* PupilYBox;
    QComboBox* QuantityBox;
    QDoubleSpinBox* IncidenceBox;
    QDoubleSpinBox* WavelengthBox;
    QCheckBox* ShowPsfBox;
    QCheckBox* PsfLogBox;
    SurfacePaintBox* PsfView;
    QLabel* StrehlLabel;
    QLabel* RangeLabel;
    QLabel* OpticsLabel;
    SurfaceOpticsChoice ShownChoice;
    double LockedLow = 0.0, LockedHigh = 0.0; // metres: the locked scale, exactly as captured
    std::vector<int> AskedBase;               // the base of the last request (the bias, or empty)
    QProgressDialog* SetupProgress = nullptr;
};
