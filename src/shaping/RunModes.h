// RunModes: which source drives the mirror (waveform, pulse loop, pattern cycle, Zernike,
// manual) and whether it runs; the one switch of the run timer and the output thread's mode.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

class ZOLToutputThread;

enum TRunMode : int { rmWaveform = 0, rmPulseLoop = 1, rmPatternCycle = 2, rmZernike = 3, rmManual = 4 };
enum TRunState : int { rsStopped = 0, rsPaused = 1, rsRunning = 2 };

// The run timer as the switch uses it (a QTimer in the window, a fake in tests).
class RunTimerControl {
public:
    virtual ~RunTimerControl() = default;
    virtual void SetInterval(int ms) = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

// When the run timer's next tick is due, given when the one firing now was due: one delay later,
// so that the small lateness of every wake-up does not add up (a 1 ms cycle keeps 1000 ticks a
// second). A tick more than one delay late starts the schedule afresh from now instead of firing
// a burst to catch up.
std::chrono::steady_clock::time_point NextRunTick(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point now,
                                                  std::chrono::milliseconds delay);

// What the window shows of the run mode; called after every change.
class RunModeView {
public:
    virtual ~RunModeView() = default;
    virtual void PaintGeneratorIndicator() = 0;
    virtual void UpdateRunIndicator() = 0;
};

// The run indicator's text and lamp for a run state.
enum class RunLamp { Red, Yellow, Green };
std::pair<std::string, RunLamp> RunIndicator(int runState);

// The two lines of the generator indicator box for a run mode (waveType: 1 sine, 2 triangle,
// anything else square).
std::pair<std::string, std::string> GeneratorIndicatorLines(int runMode, int waveType);

class RunModes {
public:
    // output, timer and view are borrowed and must outlive this object. setAllVoltages puts one
    // voltage on every actuator (the control groups' SetAllVoltages).
    RunModes(ZOLToutputThread& output, RunTimerControl& timer, RunModeView& view,
             std::function<void(int)> setAllVoltages);

    void SetRunMode(int mode, int state);
    void RunTimerTick();
    // A new pulse time while the pulse loop is the mode takes effect at once.
    void SetTimerInterval(int ms) { Timer.SetInterval(ms); }

    int RunMode = rmWaveform;
    int RunState = rsStopped;

    // Settings owned by the generator and the sequence pages, read here.
    int GeneratorGroup = 1;
    int GeneratorShape = 1;
    float GeneratorFrequency = 1.0f;
    int GeneratorVoltage = 100;
    int PulseTime = 1000;
    int CyclingDelay = 1000;

    // The timer's work in the pulse loop and in pattern cycling.
    std::function<void()> PulseStep;
    std::function<void()> SelectNextPattern;
    // The pause after each waveform setting, so the output thread sees each change (2 ms).
    std::function<void()> ShortPause;

private:
    ZOLToutputThread& Output;
    RunTimerControl& Timer;
    RunModeView& View;
    std::function<void(int)> SetAllVoltages;
};
