// Tests of the Generator page's core: the frequency text rule, the setters' ranges, the pulse
// step with skipping and wrap-around, the pulse and waveform actions, and a waveform end to end.
#include "shaping/Generator.h"

#include "../panel/PanelFixture.h"
#include "QuietRunModes.h"
#include "WaitUntil.h"
#include "shaping/RunModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the core without any widget: texts and numbers go in through its setters and actions,
// and the results are read from the core, the group table, the output object and this view, which
// stands where the page would be. The view keeps the latest text per field but every status
// message in order, so tests can check both the final display and the sequence of reports.
// GeneratorRig wires these together, and most tests then load a row of actuators, since the group
// and voltage ranges come from the loaded mirror.
struct RecordingGeneratorView final : GeneratorView {
    void ShowGeneratorField(GeneratorField field, const std::string& text) override { Fields[field] = text; }
    void ShowGeneratorStatus(const std::string& text) override { Status.push_back(text); }
    std::map<GeneratorField, std::string> Fields;
    std::vector<std::string> Status;
};

// The page's core over the demo DI driver; the pulse tests use a row of 6 actuators, limit 150.
struct GeneratorRig {
    // No mirror is loaded here, so a test can look at the state before there is a group table; the
    // others call LoadRow themselves. The short pause is emptied only when no output thread runs;
    // with a live thread the real pause stays in force.
    explicit GeneratorRig(bool startThread = false) : Parts("Parallel_DI_40ch_8bit.ini", startThread) {
        if (!startThread)
            Modes.ShortPause = [] {};
        Modes.PulseStep = [this] { Gen.PulseStep(); };
        Modes.SetRunMode(rmManual, rsStopped);
        Gen.SetView(&View);
    }

    // Groups 1..count hold one actuator each (actuator g-1); the others are empty.
    void KeepGroups(int count) {
        Parts.Groups->ClearGroups();
        for (int g = 1; g <= count; ++g)
            Parts.Groups->AssignToGroup(g, g - 1);
    }

    // Declaration order is construction order: Modes and Gen hold references to the members above
    // them.
    MirrorParts Parts;
    QuietRunTimer Timer;
    QuietRunView RunView;
    RunModes Modes{*Parts.Output, Timer, RunView, [this](int v) { Parts.Groups->SetAllVoltages(v); }};
    Generator Gen{Parts.Mirror, *Parts.Groups, Modes, Parts.Output.get()};
    RecordingGeneratorView View;
};

// Reading and limiting are separate steps: "2000" and "-3" come back as they are, and the range is
// applied later by the setter. Leading blanks and trailing letters are accepted. Zero counts as no
// number, so a half-typed "0." on the way to "0.5" does not disturb the held frequency.
TEST(GeneratorText, FrequencyTextRule) {
    struct Case {
        const char* Text;
        std::optional<float> Read;
    } cases[] = {
        {"2000", 2000.0f},     {"0.01", 0.01f},       {"abc", std::nullopt}, {"0.", std::nullopt},
        {"0", std::nullopt},   {"", std::nullopt},    {"..", std::nullopt},  {" 12.5Hz", 12.5f},
        {".5", 0.5f},          {"-3", -3.0f},         {"+7", 7.0f},          {"1e2", 100.0f},
        {"nan", std::nullopt}, {"- 3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FrequencyFromText(c.Text), c.Read);
    }
}

TEST(GeneratorText, IntegerText) {
    EXPECT_EQ(IntegerFromText("42", 7), 42);
    EXPECT_EQ(IntegerFromText("-5", 7), -5);
    EXPECT_EQ(IntegerFromText("+5", 7), 5);
    EXPECT_EQ(IntegerFromText("+-5", 7), 7);
    EXPECT_EQ(IntegerFromText("++5", 7), 7);
    EXPECT_EQ(IntegerFromText("+", 7), 7);
    EXPECT_EQ(IntegerFromText("4x", 7), 7);
    EXPECT_EQ(IntegerFromText("", 7), 7);
    EXPECT_EQ(IntegerFromText("99999999999", 7), 7);
}

// The cases share one rig and depend on their order: "abc" keeps the 0.1 left by "0.01", and "0."
// keeps the 25 set just before it. No row is loaded, as the frequency range does not depend on the
// mirror.
TEST(Generator, FrequencyBoxSetsClampedFrequencyAndShowsTwoDecimals) {
    GeneratorRig rig;
    struct Case {
        const char* Text;
        float Held;
        const char* Shown;
    } cases[] = {
        {"2000", 1000.0f, "1000.00"}, {"0.01", 0.1f, "0.10"}, {"abc", 0.1f, "0.10"},
        {"25", 25.0f, "25.00"},       {"0.", 25.0f, "25.00"}, {"-4", 0.1f, "0.10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        rig.Gen.WaveFreqTextChanged(c.Text);
        EXPECT_FLOAT_EQ(rig.Gen.GeneratorFrequency(), c.Held);
        EXPECT_FLOAT_EQ(rig.Parts.Output->GetWaveFrequency(), c.Held);
        EXPECT_EQ(rig.View.Fields[GeneratorField::WaveFreqBox], c.Shown);
    }
}

TEST(Generator, SettersClampGroupVoltageAndTime) {
    GeneratorRig rig;
    rig.Parts.LoadRow(6, 150);
    const int groupCount = rig.Parts.Groups->GroupCount();
    // The count includes group 0, which cannot be selected, so 7 means the valid groups are 1 to
    // 6. The expected values below rest on this.
    ASSERT_EQ(groupCount, 7);
    struct Case {
        // Member pointers pair each setter with its getter and its box, so one loop can check that
        // the held value and the shown text agree after clamping.
        void (Generator::*Set)(int);
        int Arg;
        int (Generator::*Get)() const;
        GeneratorField Field;
        int Expected;
    } cases[] = {
        {&Generator::SetGeneratorGroup, 0, &Generator::GeneratorGroup, GeneratorField::WaveChanBox, 1},
        {&Generator::SetGeneratorGroup, 1000, &Generator::GeneratorGroup, GeneratorField::WaveChanBox, 6},
        {&Generator::SetGeneratorGroup, 4, &Generator::GeneratorGroup, GeneratorField::WaveChanBox, 4},
        {&Generator::SetGeneratorVoltage, -5, &Generator::GeneratorVoltage, GeneratorField::WaveVoltageBox,
         0},
        {&Generator::SetGeneratorVoltage, 500, &Generator::GeneratorVoltage, GeneratorField::WaveVoltageBox,
         150},
        {&Generator::SetPulseVoltage, -1, &Generator::PulseVoltage, GeneratorField::PulseVoltageBox, 0},
        {&Generator::SetPulseVoltage, 151, &Generator::PulseVoltage, GeneratorField::PulseVoltageBox, 150},
        {&Generator::SetPulseTime, 0, &Generator::PulseTime, GeneratorField::PulseTimeBox, 1},
        {&Generator::SetPulseTime, -20, &Generator::PulseTime, GeneratorField::PulseTimeBox, 1},
        {&Generator::SetPulseTime, 250, &Generator::PulseTime, GeneratorField::PulseTimeBox, 250},
        {&Generator::SetPulseSkipGroup, 0, &Generator::PulseSkipGroup, GeneratorField::PulseSkipChannelBox,
         1},
        {&Generator::SetPulseSkipGroup, 7, &Generator::PulseSkipGroup, GeneratorField::PulseSkipChannelBox,
         6},
        {&Generator::SetPulseGroup, -2, &Generator::PulseGroup, GeneratorField::PulseLoopGroupEditBox, 1},
        {&Generator::SetPulseGroup, 9, &Generator::PulseGroup, GeneratorField::PulseLoopGroupEditBox, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << static_cast<int>(c.Field) << " arg " << c.Arg);
        (rig.Gen.*c.Set)(c.Arg);
        EXPECT_EQ((rig.Gen.*c.Get)(), c.Expected);
        EXPECT_EQ(rig.View.Fields[c.Field], std::to_string(c.Expected));
    }
    // The waveform settings reach the output thread.
    rig.Gen.SetGeneratorGroup(3);
    rig.Gen.SetGeneratorVoltage(60);
    EXPECT_EQ(rig.Parts.Output->GetWaveTarget(), 3);
    EXPECT_EQ(rig.Parts.Output->GetWaveAmplitude(), 60);
}

TEST(Generator, WithoutMirrorTheUpperBoundsWin) {
    GeneratorRig rig; // the placeholder mirror has no group table yet
    ASSERT_FALSE(rig.Parts.Groups->HasTable());
    rig.Gen.SetGeneratorGroup(5);
    rig.Gen.SetPulseGroup(5);
    rig.Gen.SetPulseSkipGroup(5);
    // With no table the upper bound falls below the lower bound of 1 and has the last word: 5 ends
    // at -1 for the waveform group and at 0 for the two pulse groups. Swapping the order of the
    // two limits would yield 1 in all three.
    EXPECT_EQ(rig.Gen.GeneratorGroup(), -1);
    EXPECT_EQ(rig.Gen.PulseGroup(), 0);
    EXPECT_EQ(rig.Gen.PulseSkipGroup(), 0);
    rig.Gen.PulseStep(); // no table: nothing at all
    // The step gives up before it touches the run mode; with a table loaded it would have switched
    // to the pulse loop.
    EXPECT_EQ(rig.Modes.RunMode, rmManual);
}

TEST(Generator, PulseTimeChangesTheRunningIntervalOnlyInThePulseLoop) {
    GeneratorRig rig;
    rig.Parts.LoadRow(6, 150);
    rig.Gen.SetPulseTime(300);
    // Outside the pulse loop the new time is only held, as the timer may be serving another mode.
    // PulseRun then hands it over, and from there on a change takes effect at once.
    EXPECT_NE(rig.Timer.Interval, 300);
    rig.Gen.PulseRun();
    EXPECT_EQ(rig.Timer.Interval, 300);
    EXPECT_TRUE(rig.Timer.Enabled);
    rig.Gen.SetPulseTime(40);
    EXPECT_EQ(rig.Timer.Interval, 40);
    EXPECT_EQ(rig.View.Status, std::vector<std::string>{"Looping pulse"});
}

// Voltage of each group 1..n as the table holds it (one actuator per group in these tests).
std::vector<int> ActuatorVolts(const GeneratorRig& rig, int n) {
    const std::vector<int>& v = rig.Parts.Groups->ActuatorVoltages();
    // Copies the first n entries, so the table must hold at least n actuators.
    return {v.begin(), v.begin() + n};
}

int CodeOf(const GeneratorRig& rig, int volts) {
    // The product is taken in double and cut toward zero, not rounded: at 1.5 codes per volt, 81 V
    // gives 121.5 and so code 121.
    return static_cast<int>(volts * static_cast<double>(rig.Parts.Output->Driver().CodesPerVolt));
}

// A step looks upward from the current group, passes over empty groups and the skipped one, and
// wraps to 1. In the first case 2 is skipped, so 1 goes to 3; from 3, groups 4 to 6 are empty, so
// it wraps to 1. If no other group qualifies, the search ends where it began, as in {1, 1}. With
// skipping off, the skip group is ignored.
TEST(Generator, PulseStepSkipsAndWraps) {
    struct Case {
        const char* Name;
        int Groups; // groups 1..Groups hold actuators
        bool Skip;
        int SkipGroup;
        int Start;
        std::vector<int> Pulsed;
    } cases[] = {
        {"skip example", 3, true, 2, 1, {3, 1, 3}},      {"no skip", 3, false, 2, 1, {2, 3, 1}},
        {"from the last group", 6, false, 1, 6, {1, 2}}, {"skip the only other group", 2, true, 2, 1, {1, 1}},
        {"all groups empty", 0, false, 1, 2, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        GeneratorRig rig;
        // The row must be loaded before the setters run, because they clamp against the group
        // table; without one, the start group would become 0.
        rig.Parts.LoadRow(6, 150);
        rig.KeepGroups(c.Groups);
        rig.Gen.SetPulseVoltage(80);
        rig.Gen.SetPulseSkipEnabled(c.Skip);
        rig.Gen.SetPulseSkipGroup(c.SkipGroup);
        // The limit is the number of groups, not their contents, so the last case may start at
        // group 2 although it is empty.
        rig.Gen.SetPulseGroup(c.Start);
        for (int pulsed : c.Pulsed) {
            rig.Gen.PulseStep();
            EXPECT_EQ(rig.Gen.PulseGroup(), pulsed);
            EXPECT_EQ(rig.View.Fields[GeneratorField::PulseLoopGroupEditBox], std::to_string(pulsed));
            // Expecting zeros everywhere else proves that a step also takes the voltage off the
            // group pulsed before.
            std::vector<int> expected(6, 0);
            // With all groups empty the current group stays 2 but there is no actuator to drive,
            // so all six remain at 0.
            if (pulsed <= c.Groups) {
                expected[static_cast<std::size_t>(pulsed - 1)] = 80;
            }
            EXPECT_EQ(ActuatorVolts(rig, 6), expected);
            // The table alone would not show that the voltages were sent, so the code on each
            // output channel is compared as well.
            for (int a = 0; a < 6; ++a)
                EXPECT_EQ(rig.Parts.Code(a), CodeOf(rig, expected[static_cast<std::size_t>(a)]))
                    << "channel " << a;
        }
    }
}

TEST(Generator, StepDuringPatternCycleSwitchesToPausedPulseLoop) {
    GeneratorRig rig;
    rig.Parts.LoadRow(6, 150);
    // A running pattern cycle uses the same timer. A manual step has to stop it, or the next tick
    // would carry on behind the user's back.
    rig.Modes.SetRunMode(rmPatternCycle, rsRunning);
    ASSERT_TRUE(rig.Timer.Enabled);
    rig.Gen.PulseStep();
    EXPECT_EQ(rig.Modes.RunMode, rmPulseLoop);
    EXPECT_EQ(rig.Modes.RunState, rsPaused);
    EXPECT_FALSE(rig.Timer.Enabled);
    EXPECT_EQ(rig.Gen.PulseGroup(), 2);
}

TEST(Generator, PulseRunTicksPauseAndStop) {
    GeneratorRig rig;
    rig.Parts.LoadRow(6, 150);
    rig.KeepGroups(4);
    rig.Gen.SetPulseSkipEnabled(true);
    rig.Gen.SetPulseSkipGroup(1);
    rig.Gen.PulseRun();
    EXPECT_EQ(rig.Modes.RunState, rsRunning);
    // The test fires the ticks itself. Group 1 goes to 2 and then to 3, so starting the loop does
    // not move the group; only ticks do.
    rig.Modes.RunTimerTick();
    rig.Modes.RunTimerTick();
    EXPECT_EQ(rig.Gen.PulseGroup(), 3);
    rig.Gen.PulsePause();
    EXPECT_EQ(rig.Modes.RunState, rsPaused);
    EXPECT_FALSE(rig.Timer.Enabled);
    EXPECT_EQ(ActuatorVolts(rig, 6), (std::vector<int>{0, 0, 100, 0, 0, 0})); // pausing keeps them
    rig.Gen.PulseStop();
    EXPECT_EQ(rig.Modes.RunState, rsStopped);
    EXPECT_EQ(rig.Gen.PulseGroup(), 2); // the first non-empty group that is not skipped
    EXPECT_EQ(ActuatorVolts(rig, 6), std::vector<int>(6, 0));
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(rig.Parts.Code(a), 0) << "channel " << a;
    EXPECT_EQ(rig.View.Status.back(), "Stopping pulse loop");
}

TEST(Generator, WaveRunHandsTheSettingsToTheThreadAndStopIdles) {
    GeneratorRig rig;
    rig.Parts.LoadRow(6, 150);
    rig.Gen.SetGeneratorShape(3);
    rig.Gen.SetGeneratorShape(4); // not a shape: kept
    rig.Gen.SetGeneratorGroup(2);
    rig.Gen.SetGeneratorVoltage(90);
    rig.Gen.WaveFreqTextChanged("50");
    rig.Parts.SetVoltage(3, 40);
    rig.Gen.WaveRun();
    EXPECT_EQ(rig.Modes.RunMode, rmWaveform);
    EXPECT_EQ(rig.Modes.RunState, rsRunning);
    EXPECT_EQ(rig.Parts.Output->GetRequestedMode(), OutputMode::Waveform);
    EXPECT_EQ(rig.Parts.Output->GetWaveType(), WaveShape::Square);
    EXPECT_EQ(rig.Parts.Output->GetWaveTarget(), 2);
    EXPECT_EQ(rig.Parts.Output->GetWaveAmplitude(), 90);
    EXPECT_FLOAT_EQ(rig.Parts.Output->GetWaveFrequency(), 50.0f);
    EXPECT_EQ(ActuatorVolts(rig, 6), std::vector<int>(6, 0)); // every group to 0 V first
    rig.Gen.WaveStop();
    EXPECT_EQ(rig.Parts.Output->GetRequestedMode(), OutputMode::Idle);
    EXPECT_EQ(rig.View.Status,
              (std::vector<std::string>{"Generating waveform", "Stopping waveform generation"}));
}

// A running thread on the simulated port: the target group's channels swing between code 0 and
// the amplitude's code, others stay at 0, and Stop brings the loop to idle with 0 V everywhere.
TEST(GeneratorEndToEnd, SquareWaveSweepsTheGroupAndStopsAtIdle) {
    GeneratorRig rig(true);
    rig.Parts.LoadRow(7, 150);
    Generator& gen = rig.Gen;
    // Group 1 holds actuators 0..6.
    rig.Parts.Groups->ClearGroups();
    for (int a = 0; a < 7; ++a)
        rig.Parts.Groups->AssignToGroup(1, a);
    ASSERT_EQ(rig.Parts.Output->GroupMemberCount(1), 7);
    gen.SetGeneratorShape(3);
    gen.SetGeneratorGroup(1);
    gen.SetGeneratorVoltage(100);
    gen.SetGeneratorFrequency(200.0f);
    const int high = ZOLToutputThread::WaveLevelsFor(rig.Parts.Output->Driver().CodesPerVolt, 100).High;
    ASSERT_GT(high, 0);
    gen.WaveRun();
    std::vector<bool> sawZero(7, false), sawHigh(7, false);
    bool otherCode = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto allSeen = [&] {
        return std::all_of(sawZero.begin(), sawZero.end(), [](bool b) { return b; }) &&
               std::all_of(sawHigh.begin(), sawHigh.end(), [](bool b) { return b; });
    };
    while (!allSeen() && std::chrono::steady_clock::now() < deadline) {
        for (int a = 0; a < 7; ++a) {
            const int code = rig.Parts.Code(a);
            sawZero[static_cast<std::size_t>(a)] = sawZero[static_cast<std::size_t>(a)] || code == 0;
            sawHigh[static_cast<std::size_t>(a)] = sawHigh[static_cast<std::size_t>(a)] || code == high;
            otherCode = otherCode || (code != 0 && code != high);
        }
        std::this_thread::yield();
    }
    EXPECT_TRUE(allSeen());
    EXPECT_FALSE(otherCode);
    gen.WaveStop();
    EXPECT_TRUE(WaitUntil([&] { return rig.Parts.Output->GetCurrentMode() == OutputMode::Idle; }));
    // The loop may finish one last tick after the stop: zero again once it is idle.
    rig.Parts.Groups->SetAllVoltages(0);
    for (int a = 0; a < 7; ++a)
        EXPECT_EQ(rig.Parts.Code(a), 0) << "channel " << a;
}

} // namespace
