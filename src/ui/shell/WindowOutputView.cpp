// WindowOutputView: the status line, the driver indicator, the run mode and the wait dialog.
#include "ui/shell/WindowOutputView.h"

#include "output/UsbFailureReport.h"
#include "output/ZOLToutputThread.h"
#include "shaping/RunModes.h"
#include "ui/shell/HeaderStrip.h"

WindowOutputView::WindowOutputView(QWidget* window, HeaderStrip& strip, RunModes& modes,
                                   std::function<void(const QString&)> showStatus)
    : Strip(strip), Modes(modes), ShowStatus(std::move(showStatus)),
      // In front of every window; Cancel asks the engine to stop its attempts, and the dialog
      // stays until the transfer under way has ended, so that no other write can start meanwhile.
      Wait(window, ModalWaitStyle{"OutputWaitDialog", UsbFailureReport::Caption, Qt::ApplicationModal, false,
                                  ZOLToutputThread::WriteCancellingText}) {}

void WindowOutputView::ShowOutputStatus(const std::string& text) {
    ShowStatus(QString::fromStdString(text));
}

void WindowOutputView::ShowOutputFailing(bool failing) {
    Strip.SetOutputFailing(failing);
}

void WindowOutputView::WaveformStopped() {
    if (Modes.RunMode == rmWaveform && Modes.RunState == rsRunning)
        Modes.SetRunMode(rmWaveform, rsStopped);
}

void WindowOutputView::BeginOutputWait(const std::string& text) {
    Wait.Begin(QString::fromStdString(text));
}

bool WindowOutputView::WaitOutput(int ms) {
    return Wait.Wait(ms);
}

void WindowOutputView::EndOutputWait() {
    Wait.End();
}
