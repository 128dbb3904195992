// WindowOutputView: what the output engine shows in the main window.
#pragma once

#include "output/OutputView.h"
#include "ui/shell/ModalWait.h"

#include <QString>

#include <functional>

class HeaderStrip;
class RunModes;

// Failed writes go to the status line and the header's driver indicator, a waveform the engine
// stopped to the run mode, and a slow write waits in a dialog in front of every window.
class WindowOutputView final : public OutputView {
public:
    // All borrowed from the main window.
    WindowOutputView(QWidget* window, HeaderStrip& strip, RunModes& modes,
                     std::function<void(const QString&)> showStatus);

    void ShowOutputStatus(const std::string& text) override;
    void ShowOutputFailing(bool failing) override;
    void WaveformStopped() override;
    void BeginOutputWait(const std::string& text) override;
    bool WaitOutput(int ms) override;
    void EndOutputWait() override;

private:
    HeaderStrip& Strip;
    RunModes& Modes;
    std::function<void(const QString&)> ShowStatus;
    ModalWait Wait;
};
