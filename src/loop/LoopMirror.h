// LoopMirror: what the adaptive-optics loop drives: its actuators and their voltage limit.
#pragma once

#include "platform/Result.h"

#include <span>
#include <string>
#include <vector>

// The loop's actuators are the mirror's control groups with members (one actuator each with
// one-to-one groups). Called from the loop's thread; an implementation hands the voltages to the
// program's one voltage path, so the limit and the map hold for them as for a click.
class LoopMirror {
public:
    virtual ~LoopMirror() = default;
    virtual int Actuators() const = 0;
    // The voltage limit now (it may be lowered while the loop runs).
    virtual int VoltageLimit() const = 0;
    // Sets every actuator (volts, each within 0..VoltageLimit()) and returns once the mirror has
    // the shape, or fails with why it could not be written.
    virtual Result<void> Apply(std::span<const double> volts) = 0;
    // The set-up a calibration belongs to in one line (mirror, driver, map and groups), so that a
    // calibration made on another can be told apart and refused.
    virtual std::string Setup() const = 0;
    // The voltages the actuators hold now, one per actuator: where a calibration, a closed loop or
    // an optimisation starts from, and what a cancelled calibration puts back.
    virtual std::vector<double> Volts() const = 0;
    // Called from the thread that stops the loop (AdaptiveLoop::Open, the destructor) before it
    // waits for the loop's thread: from then on an Apply that would wait for that very thread (to
    // hand it the voltages) must fail at once, and one waiting already must give up, or the two
    // threads would wait for each other. It holds until Resume, which the loop calls before it
    // starts new work. An Apply that never waits on another thread needs neither.
    virtual void Interrupt() {}
    virtual void Resume() {}
};
