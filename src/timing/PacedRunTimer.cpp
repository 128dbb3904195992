// PacedRunTimer: a single-shot QTimer re-armed for each tick's place in the schedule.
#include "timing/PacedRunTimer.h"

#include <QTimer>

#include <algorithm>
#include <utility>

PacedRunTimer::PacedRunTimer(QTimer& timer, std::function<void()> tick)
    : Timer(timer), Tick(std::move(tick)) {
    // One wait at a time, each measured from the schedule rather than from the last wake-up.
    Timer.setSingleShot(true);
    Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] { OnTimeout(); });
}

void PacedRunTimer::SetInterval(int ms) {
    Delay = std::chrono::milliseconds(std::max(ms, 0));
    // As QTimer::setInterval does, a running timer starts its wait again with the new delay.
    if (Enabled)
        SetEnabled(true);
}

void PacedRunTimer::SetEnabled(bool enabled) {
    Enabled = enabled;
    if (!enabled) {
        Timer.stop();
        return;
    }
    Due = std::chrono::steady_clock::now() + Delay;
    ArmForDue();
}

void PacedRunTimer::OnTimeout() {
    if (!Enabled)
        return;
    // Armed before the tick, so that a tick that stops the timer or changes the delay has the last
    // word.
    Due = NextRunTick(Due, std::chrono::steady_clock::now(), Delay);
    ArmForDue();
    Tick();
}

void PacedRunTimer::ArmForDue() {
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(Due - std::chrono::steady_clock::now());
    Timer.start(std::max(wait, std::chrono::milliseconds(0)));
}
