// TMainForm: the main window frame: menu, header strip, run indicator, pages, status line.
#pragma once

#include "app/DeviceSetupView.h"
#include "app/MirrorSystem.h"
#include "shaping/ControlGroupsView.h"
#include "shaping/RunModes.h"
#include "timing/PacedRunTimer.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <memory>

class ActuatorMapBox;
class DriverSetupPage;
class HeaderStrip;
class MirrorSetupPage;
class MirrorDisplayPanel;
class ModalWait;
class NoticeBanner;
class WindowOutputView;
class Notices;
class QAction;
class QLabel;
class QLineEdit;
class SurfaceForm;
class QStatusBar;
class QTabWidget;
class QWidget;

class TMainForm : public QMainWindow, public RunModeView, public ControlGroupsView, public DeviceSetupView {
    Q_OBJECT
public:
    // Builds the window and the control system in start-up order. Lamp bitmaps are read from
    // lampFolder (the working directory in the program). When StartupError() is not empty the
    // window must not be shown: the program reports the error and ends.
    TMainForm(Notices& notices, const HardwareSettings& settings, MirrorSystemOptions options = {},
              const QString& lampFolder = ".", QWidget* parent = nullptr);
    ~TMainForm() override;

    // Why start-up cannot go on (a lamp bitmap missing). Absent hardware is no reason.
    const QString& StartupError() const { return StartupErrorText; }

    MirrorSystem& System() { return *Core; }

    // Status line: every kind but FileScanned shows its text; every call restarts the one-second clear.
    void ShowStatus(StatusKind kind, const QString& text);

    // ControlGroupsView: the group table's messages go to the status line.
    void ShowStatus(const std::string& text) override {
        ShowStatus(StatusKind::Information, QString::fromStdString(text));
    }

    // DeviceSetupView
    void ShowStatus(StatusKind kind, const std::string& text) override {
        ShowStatus(kind, QString::fromStdString(text));
    }
    void ShowActuatorMapText(const std::string& text) override;
    void ShowCurrentMirror(const std::vector<std::string>& lines) override;
    void ShowCurrentDriver(const std::vector<std::string>& lines) override;
    void ShowLimitVoltage(const std::string& text) override;
    void ShowClipping(bool clipped) override;
    void SetMirrorName(const std::string& name) override;
    void SetDriverName(const std::string& name) override;
    void RepaintHeaderStrip() override;
    void RedrawDisplays() override;
    void BeginSpeedTestWait(const std::string& text) override;
    bool WaitSpeedTest(int ms) override;
    void EndSpeedTestWait() override;
    void ShowSpeedTestProgress(int done, int target) override;

    // RunModeView
    void PaintGeneratorIndicator() override;
    void UpdateRunIndicator() override;

    // Page selection by the header strip's boxes; repaints the strip.
    void SelectPage(int index);

    // The idle pass: report a measured waveform period, repaint views that need it.
    void IdlePass();

    // Handlers named after their controls. Exit (Ctrl+Q) asks ConfirmQuit first.
    void FileMenuExitClick();
    // While voltages are on the mirror, asks whether to leave them on or set 0 V first (then
    // writes 0 V to every channel). False when the operator cancelled: the program goes on.
    bool ConfirmQuit();
    static constexpr const char* QuitCaption = "ZOLT -- Exit";
    static constexpr const char* QuitQuestion =
        "Voltages are on the mirror. Leave them on when ZOLT ends, or set every channel to 0 V first?";
    void WindowsMenuActuatorVoltageClick();
    void HelpMenuAboutClick();
    void OnGeneratorPaintBoxClick();
    void OnMirrorPaintBoxDblClick();

    // The secondary windows, created after the main window (the program sets them).
    void SetAboutBox(QWidget* about) { AboutBox = about; }
    void SetPlotWindow(QWidget* window);
    // The voltage window was closed with its close box.
    void PlotWindowClosed();

signals:
    // The "Mapping Setup" page was left: the mirror display's mouse mode returns to voltage mode.
    void MappingPageLeft();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The window's close button asks as Exit does; a close that ends the program for another
    // reason (Exit after its question, the end of the session) asks nothing.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    QWidget* BuildTopBand();
    void BuildPages();
    void BuildCoreViews();
    bool LoadLamps(const QString& folder);
    void MainPageControlChanged(int index);

    std::unique_ptr<QTimer> RunTimer;
    std::unique_ptr<PacedRunTimer> RunTimerAdapter;
    std::unique_ptr<MirrorSystem> Core;

    QTimer* StatusTimer = nullptr;
    QTimer* IdleTimer = nullptr;
    QPointer<SurfaceForm> Surface; // made on first use
    QStatusBar* MainStatusBar = nullptr;
    QTabWidget* MainPageControl = nullptr;
    QWidget* MirrorDisplayHost = nullptr;
    MirrorDisplayPanel* DisplayPanel = nullptr;
    int ActivePage = 0;
    QLabel* RunningLabel = nullptr;
    QLabel* RunLedImage = nullptr;
    QLabel* ClipLEDImage = nullptr;
    QLineEdit* LimitVoltageBox = nullptr;
    std::unique_ptr<ModalWait> SpeedTestWait;
    std::unique_ptr<WindowOutputView> OutputViewer;
    HeaderStrip* Strip = nullptr;
    // Why parallel output is unavailable, when it is: said inside the window, not in a box.
    NoticeBanner* ParallelNotice = nullptr;
    QAction* WindowsMenuActuatorVoltage = nullptr;
    QWidget* AboutBox = nullptr;
    QWidget* PlotWindow = nullptr;

    QPixmap RedLed, GreenLed, YellowLed;
    MirrorSetupPage* MirrorPage = nullptr;
    DriverSetupPage* DriverPage = nullptr;
    ActuatorMapBox* MapBox = nullptr;
    bool FirstShow = true;
    bool QuitConfirmed = false;
    QString StartupErrorText;
};
