// Tests of the Zernike controls: the documented examples on the 8-actuator mirror, clipping and
// the lamp, Set/Restore/Zero, the checks before a move, invalidation, influence files and sets.
#include "shaping/Zernike.h"

#include "../panel/PanelFixture.h"
#include "QuietRunModes.h"
#include "devices/PatternClass.h"
#include "shaping/RunModes.h"
#include "shaping/ZernikeSets.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Keeps the controls as the page would show them.
struct RecordingZernikeView final : ZernikeView {
    // Sets bar and box together, whereas ShowZernikeBox changes the text alone and leaves the bar
    // where the operator put it.
    void ShowZernikeControl(int k, int value) override {
        Boxes[static_cast<std::size_t>(k)] = std::to_string(value);
        Bars[static_cast<std::size_t>(k)] = value;
    }
    void ShowZernikeBox(int k, int value) override {
        Boxes[static_cast<std::size_t>(k)] = std::to_string(value);
    }
    void SetClipLamp(bool clipped) override { Lamp = clipped ? "yellow" : "green"; }
    void ShowZernikeMessage(const std::string& text) override { Messages.push_back(text); }
    bool ConfirmOneToOne(const std::string& text) override {
        Questions.push_back(text);
        return AnswerOk;
    }
    void ShowZernikeStatus(const std::string& text) override { Status.push_back(text); }

    // Spelled out because a default string is empty, while an untouched control shows "0"; the
    // integers in Bars are zeroed by their braces.
    std::array<std::string, ZernikeControlCount> Boxes{"0", "0", "0", "0", "0", "0",
                                                       "0", "0", "0", "0", "0", "0"};
    std::array<int, ZernikeControlCount> Bars{};
    std::string Lamp = "none";
    std::vector<std::string> Messages, Questions, Status;
    bool AnswerOk = false;
};

class ZernikeTest : public ::testing::Test {
protected:
    ZernikeTest() {
        Modes.ShortPause = [] {};
        Modes.SetRunMode(rmManual, rsStopped);
        Parts.Groups->SetChangeListener(&Z);
        Z.SetView(&View);
    }

    // The operator moves bar k to position (the bar moves first, its box still shows the old text).
    void Move(int k, int position) {
        // The bar is stored before the call because the handler may set it back to 0, and a later
        // store would undo that.
        View.Bars[static_cast<std::size_t>(k)] = position;
        Z.ZernikeControlChanged(k, position, View.Boxes[static_cast<std::size_t>(k)]);
    }

    std::vector<int> Volts(int n) const {
        const std::vector<int>& v = Parts.Groups->ActuatorVoltages();
        return {v.begin(), v.begin() + n};
    }

    MirrorParts Parts{"Parallel_AX_64ch_12bit.ini"};
    QuietRunTimer Timer;
    QuietRunView RunView;
    RunModes Modes{*Parts.Output, Timer, RunView, [this](int v) { Parts.Groups->SetAllVoltages(v); }};
    // Empty by default, meaning no influence file. Z gets lambdas that look at Description and
    // Reader at call time, so a test can set either one after Z was built.
    std::filesystem::path Description;
    ZernikeFileReader Reader;
    int Reads = 0;
    Zernike Z{Parts.Mirror,
              *Parts.Groups,
              Modes,
              Parts.Plot,
              [this] { return Description; },
              [this](const std::filesystem::path& p) -> std::optional<ZernikeInfluenceFile> {
                  // Counted before Reader is looked at, so an attempt without a reader counts too.
                  ++Reads;
                  return Reader ? Reader(p) : std::nullopt;
              }};
    RecordingZernikeView View;
};

TEST_F(ZernikeTest, XTiltOnTheEightActuatorMirror) {
    Parts.LoadRow(8, 100);
    Move(0, 3); // starts Zernike control: zeroes the controls, applies nothing
    EXPECT_TRUE(Z.Ready());
    EXPECT_EQ(View.Boxes[0], "0");
    EXPECT_EQ(Volts(8), std::vector<int>(8, 0));
    EXPECT_EQ(Modes.RunMode, rmZernike);
    struct Case {
        int Position;
        std::vector<int> Expected;
        const char* Lamp;
    } cases[] = {
        {10, {8, 7, 7, 8, 10, 3, 3, 10}, "green"},
        {-10, {0, 0, 0, 0, 0, 0, 0, 0}, "yellow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Position);
        Move(0, c.Position);
        EXPECT_EQ(Volts(8), c.Expected);
        EXPECT_EQ(View.Lamp, c.Lamp);
        EXPECT_EQ(View.Boxes[0], std::to_string(c.Position));
        // The port must have received the same voltages as codes: volts times CodesPerVolt, cut to
        // an integer.
        for (int a = 0; a < 8; ++a)
            EXPECT_EQ(Parts.Port->AXCode(a),
                      static_cast<int>(c.Expected[static_cast<std::size_t>(a)] *
                                       static_cast<double>(Parts.Output->Driver().CodesPerVolt)))
                << "channel " << a;
    }
}

TEST_F(ZernikeTest, DefocusClipsAtTheLimitWithTheYellowLamp) {
    Parts.LoadRow(8, 100);
    // Set takes the present voltages, here 0, as the base and makes Z ready, so the next move is
    // applied at once instead of being used up as the start.
    Z.ZernikeSetButtonClick();
    EXPECT_EQ(View.Lamp, "green");
    // Actuator 1 has a defocus influence of 40/40, so 200 asks for 200 V and is held at the
    // mirror's 100 V.
    Move(2, 200);
    EXPECT_EQ(Volts(8), std::vector<int>(8, 100));
    EXPECT_EQ(View.Lamp, "yellow");
}

TEST_F(ZernikeTest, SumRoundsEachProductBeforeAdding) {
    // Actuator 1: 45 x 40/40 + 0, then -43 x 36/43 + 45 = 9.0 exactly when the product is rounded
    // first; a fused multiply-add gives 8.99999... and truncates to 8 V.
    Parts.LoadRow(8, 100);
    Z.ZernikeSetButtonClick();
    Move(2, 45);
    Move(4, -43);
    EXPECT_EQ(Volts(8)[0], 9);
}

TEST_F(ZernikeTest, MovingToTheValueItsBoxShowsAppliesNothing) {
    Parts.LoadRow(8, 100);
    Z.ZernikeSetButtonClick();
    View.Boxes[0] = "10"; // typed by the operator
    // The box already shows 10, so the move counts as nothing new. Had it been applied, actuator 1
    // would read 10 x 40/46, cut to 8.
    Move(0, 10);
    EXPECT_EQ(Volts(8), std::vector<int>(8, 0));
    View.Boxes[0] = "1o"; // not an integer: nothing is applied for this move
    Move(0, 20);
    EXPECT_EQ(Volts(8), std::vector<int>(8, 0));
}

TEST_F(ZernikeTest, RestoreSetAndZero) {
    Parts.LoadRow(8, 100);
    // A different voltage for each actuator, 10 to 17, so a restore that mixed up actuators or
    // used one common value would fail.
    for (int a = 0; a < 8; ++a)
        Parts.SetVoltage(a, 10 + a);
    const std::vector<int> start = Volts(8);
    Move(0, 1); // starts: base = start
    Move(0, 30);
    Move(2, 50);
    Move(5, -20);
    // Makes sure the moves changed something; otherwise the restore below would pass without doing
    // any work.
    ASSERT_NE(Volts(8), start);
    Z.ZernikeRestoreButtonClick();
    EXPECT_EQ(Volts(8), start);
    for (const std::string& box : View.Boxes)
        EXPECT_EQ(box, "0");
    EXPECT_TRUE(Z.Ready());
    // Set keeps the shape as the new base.
    Move(1, 20);
    const std::vector<int> shaped = Volts(8);
    Z.ZernikeSetButtonClick();
    // Moves away from the new base, so Restore has to return to the shape kept by Set and not to
    // start.
    Move(1, 5);
    Z.ZernikeRestoreButtonClick();
    EXPECT_EQ(Volts(8), shaped);
    // Zero makes 0 V the base.
    Z.ZernikeZeroButtonClick();
    EXPECT_EQ(Volts(8), std::vector<int>(8, 0));
    EXPECT_TRUE(Z.Ready());
    for (double b : Z.Base())
        EXPECT_EQ(b, 0.0);
}

TEST_F(ZernikeTest, OneToOneQuestion) {
    Parts.LoadRow(8, 100);
    Parts.Groups->ClearGroups();
    ASSERT_FALSE(Parts.Groups->OneToOneGroups());
    Parts.SetVoltage(0, 0);
    // Kept to show that a refused question leaves the group members alone.
    const std::vector<int> groupsBefore = Parts.Groups->GroupMembers(0);
    View.AnswerOk = false;
    Move(0, 10);
    ASSERT_EQ(View.Questions.size(), 1u);
    EXPECT_EQ(View.Questions[0], "Application of Zernike aberrations requires that group numbering be set to "
                                 "1-to-1.  Set group numbering to 1-to-1?");
    EXPECT_EQ(Parts.Groups->GroupMembers(0), groupsBefore);
    EXPECT_FALSE(Z.Ready());
    // The mode must not switch to rmZernike before the question is accepted.
    EXPECT_EQ(Modes.RunMode, rmManual);
    View.AnswerOk = true;
    // The refusal is not remembered: the same move asks again, and this time sets the groups and
    // starts control.
    Move(0, 10);
    EXPECT_TRUE(Parts.Groups->OneToOneGroups());
    EXPECT_TRUE(Z.Ready());
}

TEST_F(ZernikeTest, HexagonalArraysOnly) {
    Parts.LoadRow(7, 100);
    // A type other than Circ. With seven actuators the move is refused with a message, and no
    // start takes place.
    Parts.Mirror.Model->ActuatorType = Circ + 1;
    Move(0, 10);
    EXPECT_EQ(View.Messages,
              std::vector<std::string>{"Zernike aberrations can only be applied to hexagonal array mirrors"});
    EXPECT_FALSE(Z.Ready());
    // Eight actuators of any shape are the inner and outer ring of four.
    Parts.LoadRow(8, 100);
    // Set again after the second load, so the same type is tested with eight actuators.
    Parts.Mirror.Model->ActuatorType = Circ + 1;
    Move(0, 10);
    EXPECT_TRUE(Z.Ready());
}

TEST_F(ZernikeTest, MouseStepInvalidatesButKeepsTheRunMode) {
    Parts.LoadRow(8, 100);
    Z.ZernikeSetButtonClick();
    Move(0, 10);
    ASSERT_EQ(View.Lamp, "green");
    // Turns the lamp yellow on purpose, so that the green after the click proves the lamp was
    // reset.
    Move(0, -10);
    ASSERT_EQ(View.Lamp, "yellow");
    // Another mode is put in place before the click, because the invalidation must clear the
    // Zernike state without touching a run in progress.
    Modes.SetRunMode(rmPatternCycle, rsRunning);
    Parts.Control->ClickDisplayElement(4, ClickLeft);
    EXPECT_FALSE(Z.Ready());
    EXPECT_EQ(View.Lamp, "green");
    for (const std::string& box : View.Boxes)
        EXPECT_EQ(box, "0");
    EXPECT_EQ(Modes.RunMode, rmPatternCycle);
    EXPECT_EQ(Modes.RunState, rsRunning);
}

// A description naming an influence file, both in a fresh folder.
struct InfluenceFolder {
    explicit InfluenceFolder(const char* name) {
        Dir = std::filesystem::temp_directory_path() / name;
        // Clears what an interrupted run may have left behind.
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before Z looks at it.
        std::ofstream(Dir / "Big.ini")
            << "[General]\nFileType=Mirror Info\n[Patterns]\nZernikeFileName=Big.pat\n";
        // Just a header: the test's own Reader supplies the values, but the file has to exist.
        std::ofstream(Dir / "Big.pat") << "[General]\nFileType=Actuator Pattern Set\n";
    }
    ~InfluenceFolder() { std::filesystem::remove_all(Dir); }
    std::filesystem::path Dir;
};

TEST_F(ZernikeTest, AboveSixtyTwoActuatorsOnlyAnInfluenceFileHelps) {
    InfluenceFolder folder("zolt-zernike-big");
    // The built-in sets end at 62 actuators, so 70 has none.
    Parts.LoadRow(70, 100);
    // No file: every move starts again, returns the control to 0 and says why.
    Move(0, 10);
    Move(0, 20);
    EXPECT_FALSE(Z.Ready());
    EXPECT_EQ(View.Boxes[0], "0");
    EXPECT_EQ(Volts(70), std::vector<int>(70, 0));
    // One entry for each of the two moves: the second repeats the failed start instead of being
    // applied.
    ASSERT_EQ(View.Status.size(), 2u);
    EXPECT_EQ(View.Status[0], Zernike::NoInfluencesText(70));

    // With a file of 12 patterns of 70 values: pattern k's value for actuator i is (k + 1) / 12.
    Description = folder.Dir / "Big.ini";
    Reader = [](const std::filesystem::path& path) -> std::optional<ZernikeInfluenceFile> {
        // Answers only to the name given in Big.ini, which shows that the path came from the
        // description.
        if (path.filename() != "Big.pat")
            return std::nullopt;
        ZernikeInfluenceFile file;
        for (int k = 0; k < ZernikeControlCount; ++k)
            file.push_back(std::vector<double>(70, (k + 1) / 12.0));
        return file;
    };
    // Starts control with the file's values; like other starting moves, it applies nothing itself.
    Move(0, 10);
    ASSERT_TRUE(Z.Ready());
    Move(11, 30); // 30 x 12/12
    EXPECT_EQ(Volts(70), std::vector<int>(70, 30));

    // The file goes away: Set decides afresh, and a move neither reads stale rows nor applies.
    std::filesystem::remove(folder.Dir / "Big.pat");
    // Reader would still answer for Big.pat, so the lost ready state must come from the file being
    // gone.
    Z.ZernikeSetButtonClick();
    EXPECT_FALSE(Z.Ready());
    EXPECT_TRUE(Z.Influence().empty());
    Move(11, 60);
    // Still the 30 V from before: the move to 60 found no influences to apply.
    EXPECT_EQ(Volts(70), std::vector<int>(70, 30));
    EXPECT_EQ(View.Status.back(), Zernike::NoInfluencesText(70));
}

TEST_F(ZernikeTest, InfluenceFileWithWrongCountsKeepsTheBuiltInSet) {
    InfluenceFolder folder("zolt-zernike-small");
    Description = folder.Dir / "Big.ini";
    Reader = [](const std::filesystem::path&) -> std::optional<ZernikeInfluenceFile> {
        return ZernikeInfluenceFile(12, std::vector<double>(9, 1.0)); // 9 values, the mirror has 8
    };
    Parts.LoadRow(8, 100);
    Z.ZernikeSetButtonClick();
    // The file was read once and then rejected for its counts.
    EXPECT_EQ(Reads, 1);
    ASSERT_TRUE(Z.Ready());
    // The first index is the actuator, the second the control. Actuator 5 gives 1.0 from either
    // source and so cannot tell them apart; the 18/46 of actuator 6 can.
    EXPECT_DOUBLE_EQ(Z.Influence()[4][0], 1.0);       // 46 / 46 from set A
    EXPECT_DOUBLE_EQ(Z.Influence()[5][0], 18.0 / 46); // not the file's 1.0
}

TEST_F(ZernikeTest, DemoMirrorReadsItsInfluenceFile) {
    // 61 actuators also have a built-in set, so this shows that a matching file takes precedence
    // over it.
    Description = DemoDevices / "MMDM_61ch_30mm.ini";
    Reader = ReadZernikeInfluenceFile;
    Parts.LoadMirrorFile("MMDM_61ch_30mm.ini");
    Z.ZernikeSetButtonClick();
    ASSERT_TRUE(Z.Ready());
    // The file is read a second time, apart from Z, to give the values to compare with.
    const PatternClass file(DemoDevices / "Zernike_H61.pat");
    ASSERT_TRUE(file.Loaded);
    ASSERT_EQ(file.PatternCount, 12);
    ASSERT_EQ(file.VoltageCount, 61);
    const ZernikeSet* setD = ZernikeSetFor(61);
    bool differsFromSetD = false;
    for (int i = 0; i < 61; ++i)
        for (int k = 0; k < ZernikeControlCount; ++k) {
            const double influence = Z.Influence()[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
            // Z indexes by actuator and then control, the file by pattern and then actuator.
            // Equality is exact because the values must arrive unscaled.
            EXPECT_EQ(influence, file.GetValue(k, i));
            differsFromSetD =
                differsFromSetD ||
                influence != setD->Values[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] / 160.0;
        }
    // If the file held the same numbers as set D, the comparison above could not show which source
    // was used.
    EXPECT_TRUE(differsFromSetD);
}

TEST(ZernikeSets, LookupByActuatorCount) {
    struct Case {
        int N;
        int Slots;
        int FirstNormaliser;
    } cases[] = {
        {1, 32, 46},  {8, 32, 46},   {9, 32, 46},   {10, 32, 53}, {32, 32, 53}, {33, 38, 53},
        {38, 38, 53}, {39, 62, 160}, {62, 62, 160}, {63, 0, 0},   {1000, 0, 0},
    };
    const ZernikeSet* a = ZernikeSetFor(8);
    const ZernikeSet* b = ZernikeSetFor(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.N);
        const ZernikeSet* set = ZernikeSetFor(c.N);
        if (c.Slots == 0) {
            EXPECT_EQ(set, nullptr);
            continue;
        }
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->Slots, c.Slots);
        EXPECT_EQ(set->Normaliser[0], c.FirstNormaliser);
        // Compares addresses, not contents: all counts up to 9 share one table object, and 10 to
        // 32 share another.
        EXPECT_EQ(set == a, c.N <= 9);
        EXPECT_EQ(set == b, c.N >= 10 && c.N <= 32);
        for (const auto& row : set->Values)
            for (int v : row)
                EXPECT_GE(v, 0);
    }
    // Row 2 is defocus, as in the controls. The list pins the table itself, so a changed entry is
    // reported by its slot.
    const std::array<int, 32> defocusB{40, 39, 40, 40, 39, 40, 40, 37, 38, 36, 37, 36, 38, 37, 38, 36,
                                       37, 36, 38, 1,  25, 6,  25, 6,  24, 0,  24, 6,  25, 6,  24, 0};
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(b->Values[2][i], defocusB[i]) << "slot " << i + 1;
    // These are the numerators behind the X tilt example: with the normaliser 46, a tilt of 10
    // gives 8, 7, 7, 8, 10, 3, 3, 10.
    const std::array<int, 8> xTiltA{40, 35, 35, 40, 46, 18, 18, 46};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(a->Values[0][i], xTiltA[i]);
    // The row is stored for 62 slots whatever the set's size, and past the eighth it must hold
    // zeros.
    for (std::size_t i = 8; i < 62; ++i)
        EXPECT_EQ(a->Values[11][i], 0);
}

} // namespace
