// OutputView: what the output engine shows on the window: failed writes, the driver indicator,
// a stopped waveform and the wait for a slow write.
#pragma once

#include <string>

// The window implements it; tests record it. Called on the GUI thread only. Every method has a
// default so that a view need not know every part.
class OutputView {
public:
    virtual ~OutputView() = default;

    // The status line.
    virtual void ShowOutputStatus(const std::string& text);
    // The header's driver indicator: true from a write that used all its attempts until a write
    // succeeds again.
    virtual void ShowOutputFailing(bool failing);
    // The engine stopped a running waveform because its writes failed: the run mode must show
    // it stopped.
    virtual void WaveformStopped();

    // A write that takes longer than a moment. Begin shows a dialog with Cancel in front of the
    // window; WaitOutput lets ms pass while the window goes on handling events and returns false
    // once the operator has cancelled; End closes the dialog. The default only sleeps.
    virtual void BeginOutputWait(const std::string& text);
    virtual bool WaitOutput(int ms);
    virtual void EndOutputWait();
};
