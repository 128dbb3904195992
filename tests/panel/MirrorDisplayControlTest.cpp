// Tests of the mirror display's click semantics, shared values and handlers, without widgets.
#include "app/MirrorDisplayControl.h"

#include "PanelFixture.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Calls a MirrorDisplayControl directly, as the two windows' handlers would, and reads the outcome
// back from the group table, the plot, the simulated port and the output thread's group copy. A
// test normally starts with LoadRow, which creates the pads, the one-to-one groups and the limit
// that a click depends on. The recording view is attached before the test body runs and collects
// the notifications a window would get. The hit tests further down mostly skip this set-up: they
// hand a plot and a pixel to static functions and compare the element number that comes back.
class DisplayControl : public ::testing::Test {
protected:
    DisplayControl() { Parts.Control->AddView(&View); }

    // One entry per element: the actuators first, then the extra channels, so with 5 actuators and
    // 2 extras the extras are entries 5 and 6.
    std::vector<int> Voltages() const { return Parts.Groups->ActuatorVoltages(); }

    MirrorParts Parts;
    // Bound to the object inside Parts, so Parts has to stay declared above it.
    MirrorDisplayControl& Control = *Parts.Control;
    RecordingDisplayView View;
};

// One click on element 2: the limit, step and starting voltage before it, the voltage after it,
// and whether the driver must have been written.
struct VoltageCase {
    int Limit, Step, Current, Action, Expected;
    bool Written;
};

TEST_F(DisplayControl, VoltageClicksStepWithinTheLimitAndWriteOnlyChanges) {
    // The sum or difference is clipped, not refused: 95 + 10 gives 100 and 5 - 10 gives 0. The
    // INT_MAX step checks that 40 plus the step ends at the limit instead of overflowing int.
    const VoltageCase cases[] = {
        {100, 10, 95, ClickLeft, 100, true},      {100, 10, 100, ClickLeft, 100, false},
        {100, 10, 90, ClickLeft, 100, true},      {100, 10, 5, ClickRight, 0, true},
        {100, 10, 10, ClickRight, 0, true},       {100, 10, 0, ClickRight, 0, false},
        {100, 10, 60, ClickMiddle, 0, true},      {100, 10, 0, ClickMiddle, 0, false},
        {100, 30, 75, ClickLeft, 100, true},      {100, 30, 75, ClickRight, 45, true},
        {100, 10, 40, ClickLeft, 50, true},       {-5, 10, 0, ClickLeft, 0, false}, // no negative volts
        {100, INT_MAX, 40, ClickLeft, 100, true},
    };
    for (const VoltageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.Limit << " step " << c.Step << " at " << c.Current
                                        << " action " << c.Action);
        // The row is rebuilt for each case because the limit is handed to the table and the output
        // while the model is applied; the starting voltage can be set only after that.
        Parts.LoadRow(5, c.Limit);
        Control.SetVoltageStep(c.Step);
        Parts.SetVoltage(2, c.Current);
        // The counters are read after the starting voltage has been sent, so what they gain comes
        // from the click alone.
        const auto loads = Parts.Port->DILoads(2);
        const auto writes = Parts.Port->RegisterWrites();
        Control.ClickDisplayElement(2, c.Action);
        EXPECT_EQ(Voltages(), (std::vector<int>{0, 0, c.Expected, 0, 0}));
        EXPECT_EQ(Parts.Plot.GetActuatorVoltage(2), c.Expected);
        // A change must load channel 2 exactly once. Without a change the count for the whole port
        // must stand still, which also rules out writing the same value again.
        if (c.Written)
            EXPECT_EQ(Parts.Port->DILoads(2), loads + 1);
        else
            EXPECT_EQ(Parts.Port->RegisterWrites(), writes);
    }
}

TEST_F(DisplayControl, AClickSetsTheWholeGroupOfTheActuator) {
    Parts.LoadRow(5, 100);
    Control.ClickDisplayElement(2, ClickLeft);
    EXPECT_EQ(Voltages(), (std::vector<int>{0, 0, 10, 0, 0}));
    EXPECT_EQ(Parts.Code(2), 10); // 10 V x 255/250 codes per volt

    Parts.Groups->ClearGroups(); // every actuator unassigned: one group
    // Actuator 4 goes from 0 to 10 V and the group takes that value. Actuator 2, already raised to
    // 10 V above, ends at 10 as well, so the members finish on one common voltage.
    Control.ClickDisplayElement(4, ClickLeft);
    EXPECT_EQ(Voltages(), (std::vector<int>(5, 10)));
    Control.ClickDisplayElement(0, ClickLeft);
    EXPECT_EQ(Voltages(), (std::vector<int>(5, 20)));
    for (int ch = 0; ch < 5; ++ch)
        EXPECT_EQ(Parts.Code(ch), 20) << ch;
}

TEST_F(DisplayControl, ExtraChannelsStepAloneAndIgnoreGroupMode) {
    Parts.LoadRow(5, 100, 2);
    // With 5 actuators, element 6 is the second extra channel. Its neighbour, element 5, must stay
    // at code 0.
    Control.ClickDisplayElement(6, ClickLeft);
    EXPECT_EQ(Voltages(), (std::vector<int>{0, 0, 0, 0, 0, 0, 10}));
    EXPECT_EQ(Parts.Plot.GetExtraVoltage(6), 10);
    EXPECT_EQ(Parts.Code(6), 10);
    EXPECT_EQ(Parts.Code(5), 0);

    Control.SetMouseMode(1);
    // Group 1 holds actuator 0 in the one-to-one layout. A left click on element 5 would add it
    // there if extras took part in grouping; instead it stays in its own group 6.
    Control.ChooseGroup(1);
    Control.ClickDisplayElement(5, ClickLeft);
    EXPECT_EQ(Parts.Groups->GroupMembers(1), std::vector<int>{0});
    EXPECT_EQ(Parts.Output->GroupMembers(1), std::vector<int>{0});
    EXPECT_EQ(Parts.Groups->GroupMembers(6), std::vector<int>{5});
}

TEST_F(DisplayControl, GroupModeMovesTheActuatorInBothCopiesAndChangesNoVoltage) {
    Parts.LoadRow(5, 100, 2);
    Parts.SetVoltage(1, 30);
    Control.SetMouseMode(1);
    // Group 3 starts with actuator 2, since actuator k sits in group k + 1. The clicked actuator 1
    // is appended, which gives {2, 1} and ends the one-to-one state.
    Control.ChooseGroup(3);
    const auto writes = Parts.Port->RegisterWrites();

    Control.ClickDisplayElement(1, ClickLeft);
    EXPECT_EQ(Parts.Groups->GroupMembers(3), (std::vector<int>{2, 1}));
    EXPECT_EQ(Parts.Output->GroupMembers(3), (std::vector<int>{2, 1}));
    EXPECT_FALSE(Parts.Groups->OneToOneGroups());

    // Right and middle clicks both send the actuator to group 0, where members are listed in order
    // of arrival: 2 first, then 1.
    Control.ClickDisplayElement(2, ClickRight);
    Control.ClickDisplayElement(1, ClickMiddle);
    EXPECT_TRUE(Parts.Groups->GroupMembers(3).empty());
    EXPECT_TRUE(Parts.Output->GroupMembers(3).empty());
    EXPECT_EQ(Parts.Groups->GroupMembers(0), (std::vector<int>{2, 1}));
    EXPECT_EQ(Parts.Groups->GroupOfActuator(1), 0);
    EXPECT_EQ(Voltages(), (std::vector<int>{0, 30, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Parts.Port->RegisterWrites(), writes);

    // The current group may be an extra channel's: the table refuses it, and so must the
    // output thread's copy, or the two would disagree about where actuator 0 is.
    Control.ChooseGroup(6);
    // Group 6 belongs to element 5, the first extra. Actuator 0 must therefore remain in group 1
    // in the table and in the output copy.
    Control.ClickDisplayElement(0, ClickLeft);
    EXPECT_EQ(Parts.Groups->GroupOfActuator(0), 1);
    EXPECT_EQ(Parts.Output->GroupMembers(1), std::vector<int>{0});
    EXPECT_TRUE(Parts.Output->GroupMembers(6).empty());
}

TEST_F(DisplayControl, AVoltageChangeForgetsTheZernikeShape) {
    Parts.LoadRow(5, 100);
    // Stands in for the Zernike controls: a shape is forgotten only while one is held.
    struct ShapeHolder final : VoltageChangeListener {
        void VoltagesReplaced(VoltageChange change) override {
            if (change == VoltageChange::Shape && ready) {
                ++invalidated;
                ready = false;
            }
        }
        bool ready = true;
        int invalidated = 0;
    } holder;
    bool& ready = holder.ready;
    const int& invalidated = holder.invalidated;
    Parts.Groups->SetChangeListener(&holder);
    Control.ClickDisplayElement(0, ClickMiddle); // already 0: nothing changes
    EXPECT_EQ(invalidated, 0);
    Control.ClickDisplayElement(0, ClickLeft);
    EXPECT_EQ(invalidated, 1);
    ready = true;
    Control.SetMouseMode(1);
    Control.ClickDisplayElement(0, ClickRight);
    EXPECT_EQ(invalidated, 0 + 1);
    Parts.Groups->SetChangeListener(nullptr);
}

TEST_F(DisplayControl, ClicksOutsideTheElementsOrWithoutATableChangeNothing) {
    Parts.LoadRow(3, 100, 1);
    const auto writes = Parts.Port->RegisterWrites();
    // Three actuators and one extra make elements 0 to 3, so -1 and 4 are the nearest numbers
    // outside. The third call uses a valid element with an action that must have no effect.
    Control.ClickDisplayElement(-1, ClickLeft);
    Control.ClickDisplayElement(4, ClickLeft);
    Control.ClickDisplayElement(0, 2);
    EXPECT_EQ(Voltages(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Parts.Port->RegisterWrites(), writes);

    MirrorParts bare; // shapes but no group table yet
    // The plot is filled by hand because LoadRow would also allocate the group table, and the
    // point here is a click that finds a shape but no table behind it.
    bare.Plot.SetActuatorCount(3);
    bare.Plot.AddCirc(0, 0, 0, 0.001f);
    bare.Control->ClickDisplayElement(0, ClickLeft);
    bare.Control->SetAllButtonClick();
    bare.Control->SetMouseMode(1);
    bare.Control->ClickDisplayElement(0, ClickLeft);
    EXPECT_EQ(bare.Plot.GetActuatorVoltage(0), 0);
    EXPECT_EQ(bare.Output->GroupMembers(1), std::vector<int>{});
}

TEST_F(DisplayControl, StepEditAndArrowsHoldTheStepAtOneOrMore) {
    struct Case {
        const char* Text;
        int Arrow; // 0: typed, +1 / -1: arrow pressed on this text
        int Expected;
    } const cases[] = {
        {"25", 0, 25},
        {"abc", 0, 1},
        {"", 0, 1},
        {"-7", 0, 1},
        {" 12 ", 0, 12},
        {"10", +1, 11},
        {"10", -1, 9},
        {"1", -1, 1},
        {"abc", +1, 1},
        {"abc", -1, 1},
        {"2147483647", +1, INT_MAX},
        {"99999999999", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.Text << "\" arrow " << c.Arrow);
        View.Steps.clear();
        if (c.Arrow == 0)
            Control.StepEditChanged(c.Text);
        else
            Control.StepArrowClick(c.Text, c.Arrow > 0);
        EXPECT_EQ(Control.VoltageStep(), c.Expected);
        // Exactly one notification is expected even when the step keeps its value, as when ""
        // follows "abc" and both give 1: the edit still shows the typed text and has to be
        // rewritten.
        EXPECT_EQ(View.Steps, std::vector<int>{c.Expected}); // both windows rewritten
    }
}

TEST_F(DisplayControl, SetAllValueIsHeldTo999AndClippedToTheLimitWhenApplied) {
    Parts.LoadRow(4, 100, 2);
    EXPECT_EQ(Control.SetAllValue(), 10);
    Control.SetAllEditChanged("1500");
    // The stored value is held to 999, not to the mirror's 100 V; the limit comes in when the
    // button applies it.
    EXPECT_EQ(Parts.Plot.SetAllVoltage, 999);
    EXPECT_EQ(View.SetAlls.back(), 999);
    Control.SetAllArrowClick(true);
    EXPECT_EQ(Control.SetAllValue(), 999);
    Control.SetAllEditChanged("not a number");
    EXPECT_EQ(View.SetAlls.back(), 999);

    // Elements 4 and 5 are the extra channels. Set All must leave their 30 and 40 V alone, while
    // Zero All further down clears them too.
    Parts.SetVoltage(4, 30);
    Parts.SetVoltage(5, 40);
    Control.SetAllButtonClick();
    EXPECT_EQ(Voltages(), (std::vector<int>{100, 100, 100, 100, 30, 40}));
    EXPECT_EQ(Parts.Code(0), 101); // 100 x 1.02 as a float product, truncated

    Control.SetAllEditChanged("50");
    Control.SetAllButtonClick();
    EXPECT_EQ(Voltages(), (std::vector<int>{50, 50, 50, 50, 30, 40}));
    Control.ZeroAllButtonClick();
    EXPECT_EQ(Voltages(), (std::vector<int>(6, 0)));
    EXPECT_EQ(Parts.Code(5), 0);

    // The floor here is 0, unlike the voltage step, which stops at 1.
    Control.SetAllEditChanged("-4");
    EXPECT_EQ(Control.SetAllValue(), 0);
    Control.SetAllArrowClick(false);
    EXPECT_EQ(Control.SetAllValue(), 0);
    Control.SetAllArrowClick(true);
    EXPECT_EQ(Control.SetAllValue(), 1);
}

TEST_F(DisplayControl, SetAllAndZeroAllNeedActuators) {
    // No row is loaded, so there are no actuators and neither button may touch the port.
    const auto writes = Parts.Port->RegisterWrites();
    Control.SetAllButtonClick();
    Control.ZeroAllButtonClick();
    EXPECT_EQ(Parts.Port->RegisterWrites(), writes);
}

TEST_F(DisplayControl, GroupEditAndArrowsSelectAndWrap) {
    Parts.LoadRow(5, 100, 2); // groups 0..7
    // Dropped here so that the list compared below holds just the three edits.
    View.Groups.clear();
    Control.GroupEditChanged("3");
    EXPECT_EQ(Control.CurrentGroup(), 3);
    Control.GroupEditChanged("");
    EXPECT_EQ(Control.CurrentGroup(), 1);
    // Typed numbers wrap as the arrows do: -1 becomes the top group, 7. Empty text selects group
    // 1, not the unassigned group 0.
    Control.GroupEditChanged("-1");
    EXPECT_EQ(Control.CurrentGroup(), 7);
    EXPECT_EQ(View.Groups, (std::vector<int>{3, 1, 7}));
    EXPECT_EQ(Control.GroupUpDownMax(), 7);

    Control.GroupArrowClick(true); // past the top: back to 0
    EXPECT_EQ(Control.CurrentGroup(), 0);
    Control.GroupArrowClick(false);
    EXPECT_EQ(Control.CurrentGroup(), 7);
    Control.GroupArrowClick(false);
    EXPECT_EQ(Control.CurrentGroup(), 6);
    EXPECT_EQ(Control.GroupUpDownPosition(), 6);
}

TEST_F(DisplayControl, MouseModeSwitchesWithItsHint) {
    Control.SetMouseMode(1);
    EXPECT_FALSE(Control.MouseVoltageMode());
    // Item 2 does not exist: the mode stays as it was and the view hears nothing, which is why the
    // list below has two entries for three calls.
    Control.SetMouseMode(2);
    EXPECT_FALSE(Control.MouseVoltageMode());
    Control.SetMouseMode(0);
    EXPECT_TRUE(Control.MouseVoltageMode());
    using Mode = std::pair<int, std::string>;
    EXPECT_EQ(View.Modes, (std::vector<Mode>{
                              {1, "Left Click add to Group. Right Click remove from Group."},
                              {0, "Left Click to Increase. Right Click to Decrease. Middle Click to Zero."},
                          }));
}

// ---- Hit tests ----

TEST(FieldScale, FillsTheSmallerSideLessAMarginAndRefusesNoDiameter) {
    // The preset -1 shows afterwards whether a refused call left the output argument untouched.
    double scale = -1.0;
    ASSERT_TRUE(MirrorDisplayControl::FieldScale(0.01, 400, 300, scale));
    // The smaller side, 300 pixels, spans the diameter plus 5 percent: 0.01 x 1.05 = 0.0105 m, or
    // about 28571 pixels per metre.
    EXPECT_NEAR(scale, 300 / 0.0105, 1e-6);
    for (double d : {0.0, -0.01, std::nan(""), std::numeric_limits<double>::infinity()}) {
        scale = -1.0;
        EXPECT_FALSE(MirrorDisplayControl::FieldScale(d, 400, 300, scale)) << d;
        EXPECT_EQ(scale, -1.0);
    }
}

// A pixel in the field and the element expected there, or NoElement.
struct HitCase {
    int X, Y, Expected;
};

void ExpectHits(const TActuatorPlot& plot, double scale, std::initializer_list<HitCase> cases) {
    for (const HitCase& c : cases)
        EXPECT_EQ(MirrorDisplayControl::HitTestField(plot, 400, 300, scale, c.X, c.Y), c.Expected)
            << "at (" << c.X << ", " << c.Y << ")";
}

constexpr double Scale10mm = 300 / 0.0105; // a 10 mm mirror in a 400 x 300 field; centre (200, 150)

TEST(HitTestField, HexagonsAndRectanglesHitTheirBoxes) {
    TActuatorPlot plot;
    plot.SetActuatorCount(4);
    // 0.001 x 28571 = 28.57 rounds to 29, half of it is 14, so columns 186 to 214 hit. The box
    // decides, so its corner (214, 164) counts although the hexagon does not reach it.
    plot.AddCirc(0, 0.0f, 0.0f, 0.001f);           // S1 = 29: x' and y' within -14..14
    // Its centre is column 257, so it covers columns 229 to 285 and rows 136 to 164.
    plot.AddRect(1, 0.002f, 0.0f, 0.002f, 0.001f); // cx 57, half sizes 28 and 14
    // 57 pixels wide, so it reaches column 228. Where it overlaps slot 0 the lower slot wins:
    // column 214 gives 0 and column 215 gives 2.
    plot.AddCirc(2, 0.0f, 0.0f, 0.002f);           // under slot 0: only its outer part hits
    // slot 3 unfilled, at the centre
    ExpectHits(plot, Scale10mm,
               {{200, 150, 0},
                {214, 164, 0},
                {186, 136, 0},
                {215, 150, 2},
                {228, 150, 2},
                {229, 150, 1},
                {285, 150, 1},
                {286, 150, NoElement},
                {257, 164, 1},
                {257, 165, NoElement},
                {200, 300, NoElement}});
    // At scale 0 the shapes would shrink onto the centre, so the centre is the pixel most likely
    // to give a false hit.
    EXPECT_EQ(MirrorDisplayControl::HitTestField(plot, 400, 300, 0.0, 200, 150), NoElement);
    EXPECT_EQ(MirrorDisplayControl::HitTestField(plot, 400, 300, std::nan(""), 200, 150), NoElement);
}

TEST(HitTestField, RingsAreMeasuredFromTheDisplayCentre) {
    TActuatorPlot plot;
    plot.SetActuatorCount(2);
    plot.AddRing(0, 0.0f, 0.0f, 0.00001f, 0.002f); // inner diameter rounds to 0 px, outer 57 px
    // Both rings include radius 28, and the lower slot takes it: column 228 gives ring 0, column
    // 229 gives ring 1. Radius 57 is still inside and 58 is not.
    plot.AddRing(1, 0.0f, 0.0f, 0.002f, 0.004f);   // radii 28..57
    ExpectHits(plot, Scale10mm,
               {{200, 150, 0}, {228, 150, 0}, {229, 150, 1}, {200, 207, 1}, {258, 150, NoElement}});

    TActuatorPlot quarters;
    quarters.SetActuatorCount(4);
    // Y grows downwards, so the signs of the centre choose the quarter. Distance is still taken
    // from the display centre: (210, 160) is about 14 pixels out and hits, (260, 190) is about 72
    // and misses the outer radius of 57. Pixels on the two axes belong to no quarter.
    quarters.AddQuarterRing(0, 0.001f, 0.001f, 0.00001f, 0.004f, 0.0f);   // lower right
    quarters.AddQuarterRing(1, -0.001f, 0.001f, 0.00001f, 0.004f, 0.0f);  // lower left
    quarters.AddQuarterRing(2, -0.001f, -0.001f, 0.00001f, 0.004f, 0.0f); // upper left
    quarters.AddQuarterRing(3, 0.001f, -0.001f, 0.00001f, 0.004f, 0.0f);  // upper right
    ExpectHits(quarters, Scale10mm,
               {{200, 150, NoElement},
                {210, 160, 0},
                {190, 160, 1},
                {190, 140, 2},
                {210, 140, 3},
                {200, 160, NoElement},
                {210, 150, NoElement},
                {260, 190, NoElement}});
}

TEST(HitTestExtra, BoxesOfThreeQuartersTheWidthWithAnEighthBetween) {
    TActuatorPlot plot;
    // The extras are numbered after the actuators, so the first box is element 5. Boxes start 31 +
    // 5 = 36 pixels apart; y 108 would open a fourth box, which three extras do not have.
    plot.SetActuatorCount(5);
    plot.SetExtraCount(3);
    // Width 42: cells of 31 pixels, gaps of 5.
    const HitCase cases[] = {{0, 0, 5},           {0, 31, 5},        {0, 32, NoElement}, {0, 35, NoElement},
                             {0, 36, 6},          {0, 67, 6},        {0, 72, 7},         {0, 103, 7},
                             {0, 108, NoElement}, {0, -1, NoElement}};
    for (const HitCase& c : cases)
        EXPECT_EQ(MirrorDisplayControl::HitTestExtra(plot, 42, c.Y), c.Expected) << "y " << c.Y;
    TActuatorPlot none;
    EXPECT_EQ(MirrorDisplayControl::HitTestExtra(none, 42, 0), NoElement);
}

TEST_F(DisplayControl, TheControlHitTestsUseTheCurrentMirror) {
    Parts.LoadRow(5, 100);
    double scale = 0.0;
    ASSERT_TRUE(Control.FieldScale(420, 420, scale)); // 40 mm mirror
    EXPECT_NEAR(scale, 420 / 0.042, 1e-6);
    // At 10000 pixels per metre the 1 mm spacing is 10 pixels. Actuator 2 of the row sits at the
    // centre, so the next one to the right is 3.
    EXPECT_EQ(Control.HitTestField(420, 420, scale, 210 + 10, 210), 3); // 1 mm right of the centre
    // Changed in the model after the load, with nothing applied again: the scale must follow the
    // model's present diameter.
    Parts.Mirror.Model->Diameter = 0.0;
    EXPECT_FALSE(Control.FieldScale(420, 420, scale));
}

} // namespace
