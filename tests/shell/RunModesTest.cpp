// RunModes: the resulting states of every switch, the timer's tick and the indicator texts.
#include "shaping/RunModes.h"

#include "RecordedNotices.h"
#include "output/ZOLToutputThread.h"
#include "platform/Notices.h"
#include "platform/UsbBackend.h"
#include "platform/simulated/SimulatedParallelDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives RunModes by hand against a fake timer, a counting view and an output thread object that
// is not started. Tests switch modes or call the tick themselves, then read what reached the
// timer, the view, the thread's requested settings and the recorded set-all calls. The indicator
// texts and the tick schedule are plain functions, checked with tables.
struct FakeTimer final : RunTimerControl {
    void SetInterval(int ms) override { Interval = ms; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    int Interval = 0;
    bool Enabled = false;
};

// Counts calls instead of painting, so that a test can require exactly one update per switch.
struct FakeView final : RunModeView {
    void PaintGeneratorIndicator() override { ++Paints; }
    void UpdateRunIndicator() override { ++Updates; }
    int Paints = 0;
    int Updates = 0;
};

class RunModesTest : public ::testing::Test {
protected:
    RunModesTest() {
        OutputThreadOptions options;
        options.StartThread = false;
        Output = std::make_unique<ZOLToutputThread>(Notice, ZOLT_SOURCE_DIR "/demo/devices",
                                                    std::make_unique<SimulatedParallelDriver>(), nullptr,
                                                    "Quillvarek", options);
        (void)Output->LoadDriver("Parallel_DI_40ch_8bit.ini");
        Modes = std::make_unique<RunModes>(*Output, Timer, View, [this](int v) { SetAllCalls.push_back(v); });
        Modes->ShortPause = [] {};
        Modes->PulseTime = 250;
        Modes->CyclingDelay = 700;
        Modes->SetRunMode(rmManual, rsStopped);
        SetAllCalls.clear();
    }

    RecordedNotices Notice;
    std::unique_ptr<ZOLToutputThread> Output;
    FakeTimer Timer;
    FakeView View;
    std::vector<int> SetAllCalls;
    std::unique_ptr<RunModes> Modes;
};

TEST_F(RunModesTest, ResultingStates) {
    struct Case {
        int Mode, State;
        int ExpectedState;
        bool TimerOn;
        int Interval; // 0: not checked
        OutputMode Requested;
        bool ZeroesVoltages;
    } cases[] = {
        {rmWaveform, rsRunning, rsRunning, false, 0, OutputMode::Waveform, true},
        {rmWaveform, rsStopped, rsStopped, false, 0, OutputMode::Idle, false},
        {rmPulseLoop, rsRunning, rsRunning, true, 250, OutputMode::Idle, true},
        {rmPulseLoop, rsPaused, rsPaused, false, 250, OutputMode::Idle, false},
        {rmPatternCycle, rsRunning, rsRunning, true, 700, OutputMode::Idle, false},
        {rmPatternCycle, rsStopped, rsStopped, false, 700, OutputMode::Idle, false},
        {rmZernike, rsRunning, rsStopped, false, 0, OutputMode::Idle, false},
        {rmManual, rsPaused, rsStopped, false, 0, OutputMode::Idle, false},
    };
    for (const Case& c : cases) {
        // Every case starts from a running waveform, so leaving it must idle the thread.
        Modes->SetRunMode(rmWaveform, rsRunning);
        SetAllCalls.clear();
        const int paints = View.Paints, updates = View.Updates;
        Modes->SetRunMode(c.Mode, c.State);
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " state " << c.State);
        EXPECT_EQ(Modes->RunMode, c.Mode);
        EXPECT_EQ(Modes->RunState, c.ExpectedState);
        EXPECT_EQ(Timer.Enabled, c.TimerOn);
        if (c.Interval) {
            EXPECT_EQ(Timer.Interval, c.Interval);
        }
        EXPECT_EQ(Output->GetRequestedMode(), c.Requested);
        EXPECT_EQ(SetAllCalls, c.ZeroesVoltages ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_EQ(View.Paints, paints + 1);
        EXPECT_EQ(View.Updates, updates + 1);
    }
}

TEST_F(RunModesTest, WaveformRunHandsTheGeneratorSettingsToTheThread) {
    Modes->GeneratorGroup = 3;
    Modes->GeneratorShape = 2;
    Modes->GeneratorFrequency = 10.0f;
    Modes->GeneratorVoltage = 55;
    Modes->SetRunMode(rmWaveform, rsRunning);
    EXPECT_EQ(Output->GetWaveTarget(), 3);
    EXPECT_EQ(Output->GetWaveType(), WaveShape::Triangle);
    EXPECT_FLOAT_EQ(Output->GetWaveFrequency(), 10.0f);
    EXPECT_EQ(Output->GetWaveAmplitude(), 55);
}

TEST_F(RunModesTest, TimerTickDispatchesOrStops) {
    int pulses = 0, patterns = 0;
    Modes->PulseStep = [&] { ++pulses; };
    Modes->SelectNextPattern = [&] { ++patterns; };

    // Each mode gets one tick. Final counts of one and one show that neither tick reached the
    // other mode's callback.
    Modes->SetRunMode(rmPulseLoop, rsRunning);
    Modes->RunTimerTick();
    Modes->SetRunMode(rmPatternCycle, rsRunning);
    Modes->RunTimerTick();
    EXPECT_EQ(pulses, 1);
    EXPECT_EQ(patterns, 1);

    // A tick that arrives after the mode changed to one without ticks stops the timer.
    Modes->RunMode = rmManual;
    // The fields are written directly, since a switch through SetRunMode would settle state and
    // timer itself and leave the tick nothing to stop.
    Modes->RunState = rsRunning;
    Timer.Enabled = true;
    Modes->RunTimerTick();
    EXPECT_EQ(Modes->RunState, rsStopped);
    EXPECT_FALSE(Timer.Enabled);
}

// The leading space in " Paused" brings it to seven characters, the same length as the other two
// texts. A state value of 7 falls back to the stopped look.
TEST(RunIndicatorTest, TextsAndLamps) {
    EXPECT_EQ(RunIndicator(rsRunning), std::make_pair(std::string("Running"), RunLamp::Green));
    EXPECT_EQ(RunIndicator(rsPaused), std::make_pair(std::string(" Paused"), RunLamp::Yellow));
    EXPECT_EQ(RunIndicator(rsStopped), std::make_pair(std::string("Stopped"), RunLamp::Red));
    EXPECT_EQ(RunIndicator(7), std::make_pair(std::string("Stopped"), RunLamp::Red));
}

// The wave type matters only in waveform mode, where 3 and 4 share one text. A mode of 9 gets the
// same lines as manual mode.
TEST(GeneratorIndicatorTest, Lines) {
    struct Case {
        int Mode, Wave;
        const char* Line1;
        const char* Line2;
    } cases[] = {
        {rmWaveform, 1, "Sine Wave", "Generator"},
        {rmWaveform, 2, "Triangle Wave", "Generator"},
        {rmWaveform, 3, "Square Wave", "Generator"},
        {rmWaveform, 4, "Square Wave", "Generator"},
        {rmPulseLoop, 1, "Pulse", "Loop"},
        {rmPatternCycle, 1, "Pattern", "Cycle"},
        {rmZernike, 1, "Zernike", "Pattern"},
        {rmManual, 1, "Actuator", "Plot"},
        {9, 1, "Actuator", "Plot"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneratorIndicatorLines(c.Mode, c.Wave),
                  std::make_pair(std::string(c.Line1), std::string(c.Line2)))
            << c.Mode << "/" << c.Wave;
}

} // namespace

// The run timer keeps to whole delays from its start: small lateness is made up by the next wait,
// a long stall starts afresh instead of firing a burst.
TEST(NextRunTickTest, KeepsToTheScheduleUnlessFarBehind) {
    using namespace std::chrono_literals;
    // With a delay of 1 ms, lateness up to and including two delays keeps the schedule. At 1999 us
    // late the next tick is due + 1 ms, which has already passed, so it can follow at once. At
    // 2001 us the schedule restarts from now, giving due + 3001 us.
    const std::chrono::steady_clock::time_point due{1000ms};
    struct Case {
        std::chrono::microseconds Late;
        std::chrono::steady_clock::time_point Next;
    } cases[] = {
        {0us, due + 1ms},    {150us, due + 1ms},           {900us, due + 1ms},    {1999us, due + 1ms},
        {2000us, due + 1ms}, {2001us, due + 2001us + 1ms}, {50000us, due + 51ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextRunTick(due, due + c.Late, 1ms), c.Next) << c.Late.count() << " us late";
}
