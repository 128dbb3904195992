// DeviceSetupView: what the mirror and driver loads show on the main window, and the map dialog.
#pragma once

#include "shaping/StatusKind.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The main window implements the parts it shows; tests record them. Every method has a no-op
// default so that a view need not know every control.
class DeviceSetupView {
public:
    virtual ~DeviceSetupView() = default;

    // The status line (a scanned file's message leaves the text, to be cleared later).
    virtual void ShowStatus(StatusKind kind, const std::string& text);
    // CurrentActuatorMapEditBox: the map file that was read, or the default map's text.
    virtual void ShowActuatorMapText(const std::string& text);
    // CurrentMirrorMemoBox / CurrentDriverMemoBox: one line each.
    virtual void ShowCurrentMirror(const std::vector<std::string>& lines);
    virtual void ShowCurrentDriver(const std::vector<std::string>& lines);
    // LimitVoltageBox text ("%d"). A change event the box raises may call back into
    // SetLimitVoltage; that call changes nothing further.
    virtual void ShowLimitVoltage(const std::string& text);
    // The Clipping lamp: on when a lower limit cut stored voltages, off when a mirror starts at 0 V.
    virtual void ShowClipping(bool clipped);
    // Header strip names and the whole-strip repaint.
    virtual void SetMirrorName(const std::string& name);
    virtual void SetDriverName(const std::string& name);
    virtual void RepaintHeaderStrip();
    // The mirror displays must be repainted (the display model's redraw flag is already set).
    virtual void RedrawDisplays();

    // The write-rate measurement of a driver choice. Begin/End bracket the wait (a progress
    // dialog that blocks other input); WaitSpeedTest lets ms pass while the window keeps painting
    // and returns false when the operator cancels. The default only sleeps on the real clock.
    virtual void BeginSpeedTestWait(const std::string& text);
    virtual bool WaitSpeedTest(int ms);
    virtual void EndSpeedTestWait();
    // How far the measurement is: done of target channel writes (the number is known, so the
    // wait can show a determinate bar). Called after Begin and after each wait.
    virtual void ShowSpeedTestProgress(int done, int target);
};

// The open-file dialog of a hand-picked actuator map.
class ActuatorMapDialog {
public:
    virtual ~ActuatorMapDialog() = default;
    // Runs the dialog in initialFolder with one filter entry (its text and its mask); returns the
    // chosen file, or nothing when the operator cancels.
    virtual std::optional<std::filesystem::path> ChooseActuatorMap(const std::filesystem::path& initialFolder,
                                                                   const std::string& filterText,
                                                                   const std::string& mask) = 0;
};
