// PacedRunTimer: the run timer of the window and of the headless program, on a QTimer that keeps
// to a schedule of whole delays from the start.
#pragma once

#include "shaping/RunModes.h"

#include <chrono>
#include <functional>

class QTimer;

class PacedRunTimer final : public RunTimerControl {
public:
    // timer is borrowed (the window names it and owns it) and must outlive this object; tick is
    // called at every tick.
    PacedRunTimer(QTimer& timer, std::function<void()> tick);

    void SetInterval(int ms) override;
    void SetEnabled(bool enabled) override;

private:
    void OnTimeout();
    // Arms the timer for Due; a wait that ends a little late is made up by the next, shorter one.
    void ArmForDue();

    QTimer& Timer;
    std::function<void()> Tick;
    std::chrono::milliseconds Delay{0};
    std::chrono::steady_clock::time_point Due;
    bool Enabled = false;
};
