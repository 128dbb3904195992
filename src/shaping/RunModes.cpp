// RunModes: the run-mode switch and the run timer's tick.
#include "shaping/RunModes.h"

#include "output/ZOLToutputThread.h"

#include <chrono>
#include <thread>

// Schedules the run timer, words the indicators and switches the mirror between its run modes.
// SetRunMode decides who is active: the output thread for a waveform, the run timer for the pulse
// loop and pattern cycle, neither for the other modes. RunTimerTick then hands each tick to the
// hook of the current mode. Both work on the same RunMode and RunState, which SetRunMode updates
// before it repaints the view.
std::chrono::steady_clock::time_point NextRunTick(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point now,
                                                  std::chrono::milliseconds delay) {
    const auto next = due + delay;
    // With due 100, delay 10 and now 115, next is 110 and only 5 late, so 110 is kept although it
    // has passed. With now 121 it is 11 late, and the result is 131.
    if (now - next > delay)
        return now + delay;
    return next;
}

std::pair<std::string, RunLamp> RunIndicator(int runState) {
    switch (runState) {
    case rsRunning:
        return {"Running", RunLamp::Green};
    case rsPaused:
        return {" Paused", RunLamp::Yellow};
    default:
        return {"Stopped", RunLamp::Red};
    }
}

std::pair<std::string, std::string> GeneratorIndicatorLines(int runMode, int waveType) {
    switch (runMode) {
    case rmWaveform:
        if (static_cast<WaveShape>(waveType) == WaveShape::Sine)
            return {"Sine Wave", "Generator"};
        if (static_cast<WaveShape>(waveType) == WaveShape::Triangle)
            return {"Triangle Wave", "Generator"};
        return {"Square Wave", "Generator"};
    case rmPulseLoop:
        return {"Pulse", "Loop"};
    case rmPatternCycle:
        return {"Pattern", "Cycle"};
    case rmZernike:
        return {"Zernike", "Pattern"};
    default:
        return {"Actuator", "Plot"};
    }
}

RunModes::RunModes(ZOLToutputThread& output, RunTimerControl& timer, RunModeView& view,
                   std::function<void(int)> setAllVoltages)
    : ShortPause([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }), Output(output),
      Timer(timer), View(view), SetAllVoltages(std::move(setAllVoltages)) {}

void RunModes::SetRunMode(int mode, int state) {
    const int previous = RunMode;
    switch (mode) {
    case rmWaveform:
        RunMode = mode;
        RunState = state;
        Timer.SetEnabled(false);
        if (state == rsRunning) {
            SetAllVoltages(0);
            Output.SetWaveTarget(GeneratorGroup);
            ShortPause();
            Output.SetWaveType(static_cast<WaveShape>(GeneratorShape));
            ShortPause();
            Output.SetWaveFrequency(GeneratorFrequency);
            ShortPause();
            Output.SetWaveAmplitude(GeneratorVoltage);
            ShortPause();
            Output.SetOutputMode(OutputMode::Waveform);
            ShortPause();
        } else {
            Output.SetOutputMode(OutputMode::Idle);
        }
        ShortPause();
        break;
    case rmPulseLoop:
    case rmPatternCycle:
        if (previous == rmWaveform)
            Output.SetOutputMode(OutputMode::Idle);
        RunMode = mode;
        RunState = state;
        Timer.SetInterval(mode == rmPulseLoop ? PulseTime : CyclingDelay);
        if (state == rsRunning) {
            if (mode == rmPulseLoop)
                SetAllVoltages(0);
            Timer.SetEnabled(true);
        } else {
            Timer.SetEnabled(false);
        }
        break;
    default: // rmZernike, rmManual and anything else: nothing runs
        if (previous == rmWaveform)
            Output.SetOutputMode(OutputMode::Idle);
        RunMode = mode;
        RunState = rsStopped;
        Timer.SetEnabled(false);
        break;
    }
    View.PaintGeneratorIndicator();
    View.UpdateRunIndicator();
}

void RunModes::RunTimerTick() {
    // In the pulse loop or pattern cycle a tick without its hook does nothing and the timer keeps
    // running. In the other modes a tick switches the timer off through SetRunMode, which in
    // waveform mode also idles the output.
    if (RunMode == rmPulseLoop && PulseStep)
        PulseStep();
    else if (RunMode == rmPatternCycle && SelectNextPattern)
        SelectNextPattern();
    else if (RunMode != rmPulseLoop && RunMode != rmPatternCycle)
        SetRunMode(RunMode, rsStopped);
}
