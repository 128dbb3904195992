// PatternSequence: the Sequence page's operations on the whole control system, down to the codes
// the simulated parallel driver latches: editing, selection with wrap-around, cycling by the run
// timer, single patterns and sets chosen by the page or named by path.
#include "shaping/PatternSequence.h"

#include "RecordedNotices.h"
#include "SimulatedSystemOptions.h"
#include "app/MirrorSystem.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "shaping/PatternSequenceView.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace {

using Texts = std::vector<std::string>;
using Volts = std::vector<int>;

struct FakeTimer final : RunTimerControl {
    void SetInterval(int ms) override { Interval = ms; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    int Interval = 0;
    bool Enabled = false;
};

struct FakeRunView final : RunModeView {
    void PaintGeneratorIndicator() override {}
    void UpdateRunIndicator() override {}
};

class RecordingSequenceView final : public PatternSequenceView {
public:
    void ShowPatternList(const std::vector<std::string>& names) override { List = names; }
    void SelectPatternLine(int line) override { SelectedLine = line; }
    void ShowPatternNumber(const std::string& text) override { Number = text; }
    void ShowPatternTotal(const std::string& text) override { Total = text; }
    void ShowCyclingDelay(const std::string& text) override { Delay = text; }
    void ShowSequenceFileName(const std::string& text) override { FileName = text; }
    void ShowSequenceName(const std::string& text) override { Descriptor = text; }
    std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override {
        Asked.push_back(caption + "|" + prompt + "|" + initial);
        if (Answers.empty())
            return std::nullopt;
        std::optional<std::string> answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void ShowStatus(StatusKind kind, const std::string& text) override {
        Statuses.push_back(std::to_string(static_cast<int>(kind)) + " " + text);
    }
    std::optional<std::filesystem::path>
    ChoosePatternFile(PatternFileUse use, const std::filesystem::path& folder,
                      const std::optional<std::string>& suggested) override {
        Choices.push_back({use, folder, suggested});
        if (Files.empty())
            return std::nullopt;
        std::optional<std::filesystem::path> file = Files.front();
        Files.pop_front();
        return file;
    }
    // Each choice takes the next file; nothing (Cancel) once none is left.
    void Choose(const std::filesystem::path& file) { Files.push_back(file); }

    Texts List;
    int SelectedLine = -2;
    std::string Number = "untouched", Total = "untouched", Delay = "untouched";
    std::string FileName = "untouched", Descriptor = "untouched";
    std::deque<std::optional<std::string>> Answers;
    Texts Asked, Statuses;
    struct Choice {
        PatternFileUse Use;
        std::filesystem::path Folder;
        std::optional<std::string> Suggested;
    };
    std::vector<Choice> Choices;
    std::deque<std::optional<std::filesystem::path>> Files;
};

// The control system with the demo's 64-channel parallel AX driver (300 V, 12 bits) and its
// 32-actuator mirror (limit 200 V), whose actuator map scatters actuators over the channels.
class PatternSequenceTest : public ::testing::Test {
protected:
    PatternSequenceTest() {
        Core.Drivers.OnDriverDblClick(std::string("Parallel_AX_64ch_12bit.ini"));
        Core.Mirrors.LoadMirrorFile("Rect_32ch_10mm.ini");
        Seq.SetView(&View);
        Notice.Clear();
    }
    ~PatternSequenceTest() override { std::filesystem::remove_all(Folder); }

    // Replaces the set by these patterns (named P1, P2, ...), all of the same length.
    void Fill(const std::vector<Volts>& patterns) {
        Seq.Set.ClearPatterns();
        Seq.Set.SetVoltageCount(patterns.empty() ? 0 : static_cast<int>(patterns[0].size()));
        for (const Volts& volts : patterns) {
            const int p = Seq.Set.AddPattern();
            Seq.Set.SetPatternName(p, "P" + std::to_string(p + 1));
            for (size_t i = 0; i < volts.size(); ++i)
                Seq.Set.SetVoltage(p, static_cast<int>(i), volts[i]);
        }
        Seq.RefreshPatternList();
    }
    // Pattern p of a three-pattern set: actuator i at 10 (p + 1) + i volts.
    static Volts Ramp(int p, int n = 32) {
        Volts v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            v[static_cast<size_t>(i)] = 10 * (p + 1) + i;
        return v;
    }
    // The volts every actuator shows, and the codes on the channels the map gives them.
    Volts Shown() const {
        Volts v;
        for (int i = 0; i < Core.Plot.ShapeCount(); ++i)
            v.push_back(Core.Plot.GetActuatorVoltage(i));
        return v;
    }
    Volts Codes() const {
        Volts codes;
        for (int i = 0; i < 32; ++i)
            codes.push_back(
                Core.PortSimulator->AXCode(Core.Mirrors.LastChannelMap().at(static_cast<size_t>(i)) - 1));
        return codes;
    }
    Volts ExpectedCodes(const Volts& volts) const {
        Volts codes;
        for (int v : volts)
            codes.push_back(
                ZOLToutputThread::CodeForVolts(v, {4095.0f / 300.0f, Core.Output->GetVoltageLimit(), 4095}));
        return codes;
    }
    void PutOnMirror(const Volts& volts) {
        for (size_t i = 0; i < volts.size(); ++i)
            Core.Groups.SetChannelVoltage(static_cast<int>(i), volts[i]);
        Core.Groups.ApplyVoltages();
    }
    std::filesystem::path WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(Folder / name) << text;
        return Folder / name;
    }

    RecordedNotices Notice;
    FakeTimer Timer;
    FakeRunView RunView;
    MirrorSystem Core{Notice, SimulatedSettings(), Timer, RunView, DemoOptions()};
    PatternSequence& Seq = Core.Patterns;
    RecordingSequenceView View;
    std::filesystem::path Folder = [] {
        char name[] = "/tmp/zolt-sequence-XXXXXX";
        return std::filesystem::path(::mkdtemp(name));
    }();
};

TEST_F(PatternSequenceTest, CyclingPutsEachPatternOnTheMappedChannelsInOrderWithinTheLimit) {
    ASSERT_EQ(Core.Groups.TableActuators(), 32);
    ASSERT_EQ(Core.Output->GetVoltageLimit(), 200);
    // Pattern 3 asks for more than the limit on most actuators.
    std::vector<Volts> set = {Ramp(0), Ramp(1), Volts(32, 250)};
    set[2][0] = 199;
    Fill(set);
    Seq.SelectPattern(0);
    Seq.SetCyclingDelay(25);

    Seq.OnPatternCyclingRunClick();
    EXPECT_EQ(View.Statuses, Texts{"5 Cycling patterns"});
    EXPECT_EQ(Core.Modes.RunMode, rmPatternCycle);
    EXPECT_EQ(Core.Modes.RunState, rsRunning);
    EXPECT_TRUE(Timer.Enabled);
    EXPECT_EQ(Timer.Interval, 25);

    // One tick, one pattern: 2, 3, 1, 2 ...; the codes follow the map and stop at the limit.
    const std::uint64_t loadsBefore = Core.PortSimulator->AXLoads(Core.Mirrors.LastChannelMap().at(0) - 1);
    for (int expected : {1, 2, 0, 1, 2}) {
        Core.Modes.RunTimerTick();
        SCOPED_TRACE(expected);
        EXPECT_EQ(Seq.CurrentPattern, expected);
        EXPECT_EQ(View.Number, std::to_string(expected + 1));
        EXPECT_EQ(View.SelectedLine, expected);
        EXPECT_EQ(Shown(), set[static_cast<size_t>(expected)]);
        EXPECT_EQ(Codes(), ExpectedCodes(set[static_cast<size_t>(expected)]));
    }
    EXPECT_EQ(Codes()[1], ExpectedCodes({200})[0]);
    EXPECT_EQ(Core.PortSimulator->AXLoads(Core.Mirrors.LastChannelMap().at(0) - 1) - loadsBefore, 5u);

    // Pause keeps the pattern on the mirror; Step moves on in any state and leaves it as it is.
    Seq.OnPatternCyclingPauseClick();
    EXPECT_EQ(Core.Modes.RunState, rsPaused);
    EXPECT_FALSE(Timer.Enabled);
    EXPECT_EQ(Shown(), set[2]);
    Seq.OnPatternCyclingStepClick();
    EXPECT_EQ(View.Number, "1");
    EXPECT_EQ(Codes(), ExpectedCodes(set[0]));
    EXPECT_EQ(Core.Modes.RunState, rsPaused);

    // A new period while running takes effect at once.
    Seq.OnPatternCyclingRunClick();
    Seq.OnPatternCyclingDelayUpDnClick(true);
    EXPECT_EQ(Timer.Interval, 26);
    EXPECT_TRUE(Timer.Enabled);

    // Stop: back to pattern 1, then every actuator and extra channel at 0 V.
    Seq.OnPatternCyclingStopClick();
    EXPECT_EQ(View.Statuses.back(), "6 Stopping pattern cycling");
    EXPECT_EQ(Core.Modes.RunState, rsStopped);
    EXPECT_FALSE(Timer.Enabled);
    EXPECT_EQ(View.Number, "1");
    EXPECT_EQ(Seq.CurrentPattern, 0);
    EXPECT_EQ(Shown(), Volts(32, 0));
    EXPECT_EQ(Codes(), Volts(32, 0));
    for (int channel = 0; channel < 64; ++channel)
        EXPECT_EQ(Core.PortSimulator->AXCode(channel), 0) << channel;
}

TEST_F(PatternSequenceTest, SelectionWrapsFromEveryControl) {
    Fill({Ramp(0), Ramp(1), Ramp(2)});
    struct Case {
        std::function<void()> Action;
        int Expected;
    } cases[] = {
        {[&] { Seq.SelectPattern(3); }, 0},
        {[&] { Seq.SelectPattern(-1); }, 2},
        {[&] { Seq.OnPatternNumberChange("2"); }, 1},
        {[&] { Seq.OnPatternNumberChange("9"); }, 0},
        {[&] { Seq.OnPatternNumberChange("0"); }, 2},
        {[&] { Seq.OnPatternNumberChange("-2147483648"); }, 2},
        // Not a number: the current pattern stays.
        {[&] { Seq.OnPatternNumberChange("x"); }, 2},
        // The down arrow on the last pattern wraps to the first, the up arrow on the first to the last.
        {[&] { Seq.OnPatternNumberUpDnClick(false); }, 0},
        {[&] { Seq.OnPatternNumberUpDnClick(true); }, 2},
        {[&] { Seq.OnPatternNumberUpDnClick(true); }, 1},
        {[&] { Seq.OnPatternListMouseUp(true, 0); }, 0},
        {[&] { Seq.OnPatternListMouseUp(false, 2); }, 0},
        {[&] { Seq.OnPatternListMouseUp(true, -1); }, 0},
        {[&] { Seq.OnPatternListKeyUp(40, 2, 3); }, 2},
        // No line selected: line 0.
        {[&] { Seq.OnPatternListKeyUp(33, -1, 3); }, 0},
        {[&] { Seq.OnPatternListKeyUp(38, 1, 3); }, 1},
        // Other keys do nothing.
        {[&] { Seq.OnPatternListKeyUp(13, 2, 3); }, 1},
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(step++);
        c.Action();
        EXPECT_EQ(Seq.CurrentPattern, c.Expected);
        EXPECT_EQ(View.Number, std::to_string(c.Expected + 1));
        EXPECT_EQ(View.SelectedLine, c.Expected);
        EXPECT_EQ(Shown(), Ramp(c.Expected));
    }
}

TEST_F(PatternSequenceTest, CyclingDelayIsHeldToItsRange) {
    struct Case {
        std::function<void()> Action;
        int Expected;
    } cases[] = {
        {[&] { Seq.OnPatternDelayChange("0"); }, 1},
        {[&] { Seq.OnPatternCyclingDelayUpDnClick(false); }, 1},
        {[&] { Seq.OnPatternCyclingDelayUpDnClick(true); }, 2},
        {[&] { Seq.OnPatternDelayChange("abc"); }, 2},
        {[&] { Seq.OnPatternDelayChange("250"); }, 250},
        {[&] { Seq.OnPatternDelayChange("200000000"); }, 100000000},
        {[&] { Seq.OnPatternCyclingDelayUpDnClick(true); }, 100000000},
        {[&] { Seq.OnPatternDelayChange("-5"); }, 1},
    };
    for (const Case& c : cases) {
        c.Action();
        EXPECT_EQ(Seq.CyclingDelay(), c.Expected);
        EXPECT_EQ(View.Delay, std::to_string(c.Expected));
        EXPECT_EQ(Timer.Interval, c.Expected);
    }
    // The next Run uses it.
    Timer.Interval = 0;
    Seq.OnPatternCyclingRunClick();
    EXPECT_EQ(Timer.Interval, 1);
}

TEST_F(PatternSequenceTest, AddInsertAndDeleteStoreAndSelect) {
    // A negative voltage on the mirror is stored as 0.
    Volts mirror = Ramp(4);
    mirror[3] = -7;
    PutOnMirror(mirror);
    Volts stored = mirror;
    stored[3] = 0;

    // Add on an empty set proposes "Pattern 0" and makes pattern 1 of the shown voltages.
    View.Answers = {"Flat", "Tilt", "Front"};
    Seq.OnPatternAddClick();
    EXPECT_EQ(View.Asked, Texts{"Pattern Create|Pattern Name?|Pattern 0"});
    EXPECT_EQ(View.List, Texts{"Flat"});
    EXPECT_EQ(View.Number, "1");
    EXPECT_EQ(View.Total, "1");
    EXPECT_EQ(Seq.Set.AllPatterns()[0].Voltages, stored);

    PutOnMirror(Ramp(5));
    Seq.OnPatternAddClick();
    EXPECT_EQ(View.Asked.back(), "Pattern Create|Pattern Name?|Pattern 1");
    EXPECT_EQ(View.List, (Texts{"Flat", "Tilt"}));
    EXPECT_EQ(View.Number, "2");

    // Insert with the first pattern selected: the new one becomes pattern 1.
    Seq.SelectPattern(0);
    PutOnMirror(Ramp(6));
    Seq.OnPatternInsertClick();
    EXPECT_EQ(View.List, (Texts{"Front", "Flat", "Tilt"}));
    EXPECT_EQ(View.Number, "1");
    EXPECT_EQ(View.Total, "3");
    EXPECT_EQ(Seq.Set.AllPatterns()[0].Voltages, Ramp(6));

    // A cancelled name changes nothing.
    Seq.OnPatternAddClick();
    EXPECT_EQ(Seq.Set.PatternCount(), 3);

    // Delete of the last of three selects the new last; of the only pattern, the empty set.
    Seq.SelectPattern(2);
    Seq.OnPatternDeleteClick();
    EXPECT_EQ(View.List, (Texts{"Front", "Flat"}));
    EXPECT_EQ(View.Number, "2");
    EXPECT_EQ(Shown(), stored);
    Seq.OnPatternDeleteClick();
    Seq.OnPatternDeleteClick();
    EXPECT_EQ(View.List, Texts{});
    EXPECT_EQ(View.Number, "0");
    EXPECT_EQ(View.Total, "0");
    EXPECT_EQ(Shown(), Volts(32, 0));
    EXPECT_EQ(Codes(), Volts(32, 0));
}

TEST_F(PatternSequenceTest, InsertIntoAnEmptySetInsertsNothingButSizesTheSet) {
    PutOnMirror(Ramp(1));
    View.Answers = {"Lost"};
    Seq.OnPatternInsertClick();
    EXPECT_EQ(Seq.Set.PatternCount(), 0);
    EXPECT_EQ(Seq.Set.VoltageCount(), 32);
    EXPECT_EQ(View.Number, "0");
    EXPECT_EQ(Shown(), Volts(32, 0));
}

TEST_F(PatternSequenceTest, SetsOfAnotherLengthThanTheMirror) {
    // A value for every actuator plus ten that name none: those are not put on any actuator, not
    // even on the unassigned ones of group 0.
    Core.Groups.AssignToGroup(0, 31);
    PutOnMirror(Volts(32, 5));
    Volts longer = Ramp(0, 42);
    Fill({longer});
    Seq.SelectPattern(0);
    Volts expected(longer.begin(), longer.begin() + 32);
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(Codes(), ExpectedCodes(expected));

    // Fewer values: the actuators beyond keep their voltages.
    Fill({Volts(4, 100)});
    Seq.SelectPattern(0);
    Volts shorter = expected;
    std::fill(shorter.begin(), shorter.begin() + 4, 100);
    EXPECT_EQ(Shown(), shorter);

    // The next Add makes every pattern as long as the mirror.
    View.Answers = {"Second"};
    Seq.OnPatternAddClick();
    EXPECT_EQ(Seq.Set.VoltageCount(), 32);
    for (const PatternInfo& pattern : Seq.Set.AllPatterns())
        EXPECT_EQ(pattern.Voltages.size(), 32u);
}

TEST_F(PatternSequenceTest, SinglePatternLoadAndSave) {
    // Value i belongs to actuator i: with actuators 0 and 1 sharing a group, their group takes the
    // value of the later one, and every other value still reaches its own actuator.
    Core.Groups.AssignToGroup(1, 1);
    const std::string file = WriteFile("tilt.vlt", "[General]\nFileType=Voltage Set\nVoltageCount=3\n"
                                                   "[User]\nV0=12.9\nV1=-3.7\nV2=40\n")
                                 .string();
    View.Choose(file);
    PutOnMirror(Volts(32, 9));
    Seq.OnPatternLoadClick();
    Volts expected(32, 0);
    expected[0] = expected[1] = -3;
    expected[2] = 40;
    EXPECT_EQ(Shown(), expected);
    // The driver never sees a negative voltage.
    EXPECT_EQ(Codes(), ExpectedCodes(expected));
    EXPECT_EQ(Codes()[0], 0);
    ASSERT_EQ(View.Choices.size(), 1u);
    EXPECT_EQ(View.Choices.back().Use, PatternFileUse::LoadSingle);
    EXPECT_EQ(View.Choices.back().Folder, Core.Patterns.FolderFor(PatternFileUse::LoadSingle));
    EXPECT_EQ(View.Choices.back().Suggested, std::nullopt);

    // A refused file is reported and leaves the mirror as it was.
    PutOnMirror(Volts(32, 9));
    View.Choose(WriteFile("huge.pat", "[General]\nFileType=Actuator Pattern Set\nPatternCount=2000000000\n"
                                      "VoltageCount=32\n")
                    .string());
    Seq.OnPatternLoadClick();
    EXPECT_EQ(Notice.Texts(),
              Texts{"File '" + (Folder / "huge.pat").string() +
                    "' gives PatternCount 2000000000: a pattern set holds 0 to 100000 patterns"});
    EXPECT_EQ(Shown(), Volts(32, 9));

    // Cancelling changes nothing, on the picture and on the wire.
    Notice.Clear();
    Seq.OnPatternLoadClick();
    EXPECT_EQ(Shown(), Volts(32, 9));
    EXPECT_EQ(Codes(), ExpectedCodes(Volts(32, 9)));
    EXPECT_EQ(Notice.Texts(), Texts{});

    // Save: the shown voltages, named "No Pattern Name", as a one-pattern set of 32 voltages.
    PutOnMirror(Ramp(2));
    View.Choose(Folder / "saved.pat");
    Seq.OnPatternSaveClick();
    EXPECT_EQ(View.Choices.back().Use, PatternFileUse::SaveSingle);
    const Result<PatternSetData> saved = ReadPatternSet(Folder / "saved.pat");
    ASSERT_TRUE(saved) << saved.Error();
    EXPECT_EQ(saved->PatternSetName, "No Set Name");
    ASSERT_EQ(saved->Patterns.size(), 1u);
    EXPECT_EQ(saved->Patterns[0].Name, "No Pattern Name");
    EXPECT_EQ(saved->Patterns[0].Voltages, Ramp(2));
}

TEST_F(PatternSequenceTest, SetLoadSaveAndClearFillThePage) {
    Fill({Ramp(0), Ramp(1)});
    struct SaveCase {
        const char* Descriptor;
        const char* FileName;
        const char* Asked;     // initial text of the descriptor question
        const char* Suggested; // file name the save dialog starts with
    } saves[] = {
        {"", "ramps", "ramps", "ramps"},
        {"Two ramps", "", "Two ramps", "Two ramps"},
        {"Two ramps", "ramps", "Two ramps", "ramps"},
    };
    for (const SaveCase& c : saves) {
        SCOPED_TRACE(c.Asked);
        View.Answers = {"Ramps"};
        View.Choose(Folder / "ramps.pat");
        Seq.OnPatternSetSaveClick(c.Descriptor, c.FileName);
        EXPECT_EQ(View.Asked.back(), std::string("Pattern Sequence Save|Sequence Descriptor?|") + c.Asked);
        EXPECT_EQ(View.Choices.back().Use, PatternFileUse::SaveSet);
        EXPECT_EQ(View.Choices.back().Suggested, std::optional<std::string>(c.Suggested));
        EXPECT_EQ(View.Descriptor, "Ramps");
        EXPECT_EQ(View.FileName, "ramps.pat");
    }
    // A cancelled descriptor question saves nothing.
    const size_t shows = View.Choices.size();
    Seq.OnPatternSetSaveClick("x", "y");
    EXPECT_EQ(View.Choices.size(), shows);

    Seq.OnPatternSetClearClick();
    EXPECT_EQ(View.List, Texts{});
    EXPECT_EQ(View.Total, "0");
    EXPECT_EQ(View.Number, "0");
    EXPECT_EQ(View.FileName, "");
    EXPECT_EQ(View.Descriptor, "");

    View.Choose(Folder / "ramps.pat");
    Seq.OnPatternSetLoadClick();
    EXPECT_EQ(View.FileName, "ramps.pat");
    EXPECT_EQ(View.Descriptor, "Ramps");
    EXPECT_EQ(View.Total, "2");
    EXPECT_EQ(View.List, (Texts{"P1", "P2"}));
    EXPECT_EQ(View.Number, "1");
    EXPECT_EQ(Shown(), Ramp(0));
    EXPECT_EQ(Codes(), ExpectedCodes(Ramp(0)));

    // A file that is no set, a negative count, and Cancel: the set, the page and the mirror stay
    // as they were, the selected second pattern included.
    Seq.SelectPattern(1);
    const std::uint64_t loadsBefore = Core.PortSimulator->AXLoads(Core.Mirrors.LastChannelMap().at(0) - 1);
    const struct {
        std::optional<std::filesystem::path> File;
        Texts Messages;
    } refused[] = {
        {WriteFile("other.pat", "[General]\nFileType=Voltage Set\n"),
         {"File '" + (Folder / "other.pat").string() + "' is not an actuator pattern set"}},
        {WriteFile("negative.pat",
                   "[General]\nFileType=Actuator Pattern Set\nPatternCount=-1\nVoltageCount=32\n"),
         {"File '" + (Folder / "negative.pat").string() +
          "' gives PatternCount -1: a pattern set holds 0 to 100000 patterns"}},
        {std::nullopt, {}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.File.value_or("cancelled").string());
        Notice.Clear();
        View.Files.push_back(r.File);
        Seq.OnPatternSetLoadClick();
        EXPECT_EQ(View.Choices.back().Use, PatternFileUse::LoadSet);
        EXPECT_EQ(Notice.Texts(), r.Messages);
        EXPECT_EQ(View.FileName, "ramps.pat");
        EXPECT_EQ(View.List, (Texts{"P1", "P2"}));
        EXPECT_EQ(View.Number, "2");
        EXPECT_EQ(Seq.CurrentPattern, 1);
        EXPECT_EQ(Shown(), Ramp(1));
        EXPECT_EQ(Codes(), ExpectedCodes(Ramp(1)));
        // Nothing was written to the driver at all.
        EXPECT_EQ(Core.PortSimulator->AXLoads(Core.Mirrors.LastChannelMap().at(0) - 1), loadsBefore);
    }
}

} // namespace
