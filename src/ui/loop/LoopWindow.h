// LoopWindow: the "Loop" window: the adaptive-optics loop's camera image, figures and controls.
#pragma once

#include "ui/loop/LoopCommands.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class LoopHistoryPlot;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class SensorImageView;
class SingularValuePlot;

// Shows what the loop sees and does: the last frame the sensor read with its sub-apertures and
// slope arrows (exaggerated by a round factor the view states, so that the longest is about a
// box across), or the focal spot, the residual wavefront RMS and Strehl ratio of the loop's
// iterations, and the calibration's singular values with the modes kept. The buttons run the
// procedure in order (open the camera, take a reference, calibrate, close the loop) and open it
// again, save its flat, or run the sensorless optimisation; each is enabled while the loop's
// phase lets it run, and a failure is said in the status line in the loop's own words. Gain, leak
// and modes kept apply when their edit is committed (Enter or leaving the box).
//
// The loop works on its own thread; the window polls its status on a timer while it is shown and
// never waits for it. Created hidden; closing hides it.
class LoopWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoopWindow(std::unique_ptr<LoopCommands> loop, QWidget* parent = nullptr);
    ~LoopWindow() override;

    static constexpr int PollMs = 100;

    // Reads the loop's status, picture and flat, and shows them (the poll timer calls it).
    void Refresh();

    // The buttons' handlers.
    void OpenCameraClick();
    void TakeReferenceClick();
    void CalibrateClick();
    void CancelClick();
    void CloseLoopClick();
    void OpenLoopClick();
    void OptimiseClick();
    // Asks for the flat's file name (in the pattern folder), then SaveFlatAs.
    void SaveFlatClick();
    void SaveFlatAs(const QString& fileName);
    // The dialog that asks for the flat's name: returns the name, or nothing when cancelled
    // (replaceable for tests).
    void SetNameAsker(std::function<std::optional<QString>(const QString& initial)> ask);

    // Calibration files: asks for the path, then SaveCalibrationTo / LoadCalibrationFrom.
    void SaveCalibrationClick();
    void LoadCalibrationClick();
    void SaveCalibrationTo(const QString& path);
    void LoadCalibrationFrom(const QString& path);
    // The file dialog of the calibration buttons: the chosen path, or nothing when cancelled
    // (replaceable for tests).
    void SetFileAsker(std::function<std::optional<QString>(bool save)> ask);
    // The measured interaction matrix against the surface model's, said in the status line.
    void CompareClick();

    // The status line: why the loop last opened, or why the last operation failed.
    QString StatusText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ShowStatus(const LoopControlStatus& status);
    void ShowPicture(const LoopControlStatus& status);
    void EnableFor(const LoopControlStatus& status);
    void ShowSetting(QLineEdit* box, const QString& text);
    QString SettingText(const QLineEdit* box, const LoopControlStatus& status) const;
    // Runs an operation; a failure goes to the status line until the loop gives a new reason.
    void Report(const Result<void>& result);
    void Say(const QString& text);
    void CommitNumber(QLineEdit* box, const char* what, const std::function<Result<void>(double)>& apply);
    void CommitSensor(int index);

    std::unique_ptr<LoopCommands> Commands;
    LoopCommands& Loop;
    QTimer* PollTimer;
    SensorImageView* ImageView;
    LoopHistoryPlot* HistoryView;
    SingularValuePlot* SingularView;
    QComboBox* SensorBox;
    QPushButton* CameraButton;
    QPushButton* ReferenceButton;
    QPushButton* CalibrateButton;
    QComboBox* BasisBox; // what Calibrate pokes: actuators or Zernike modes
    QPushButton* CloseButton;
    QPushButton* OpenButton;
    QPushButton* OptimiseButton;
    QPushButton* SaveFlatButton;
    QPushButton* CancelButton;
    QPushButton* SaveCalibrationButton;
    QPushButton* LoadCalibrationButton;
    QPushButton* CompareButton;
    QProgressBar* Progress;
    QLineEdit* GainBox;
    QLineEdit* LeakBox;
    QLineEdit* ModesBox;
    QLabel* FiguresLabel;
    QLabel* StatusLabel;
    std::function<std::optional<QString>(const QString&)> AskName;
    std::function<std::optional<QString>(bool)> AskFile;

    // The loop's reason when the window last said something of its own: a new reason replaces it.
    std::string ReasonSeen;
    bool OwnMessage = false;
    std::shared_ptr<const CameraFrame> FrameShown;
    LoopControlStatus Last;
};
