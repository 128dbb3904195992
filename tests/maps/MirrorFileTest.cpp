// Tests of applying a mirror file: display slots, placement by pad kind, flags, voltage limit and memo lines.
#include "app/MirrorLoader.h"

#include <gtest/gtest.h>

#include "MapTestRig.h"
#include "devices/DeviceParameters.h"

namespace {

// ---- Display slots ----

struct SlotCase {
    // Becomes the suffix of the generated test's name, so it has to be unique among the cases and
    // hold only letters, digits and underscores.
    const char* Name;
    const char* Mirror;
    // Display slot of each description position; -1: not placed.
    std::vector<int> Slots;
};

// Carries no state of its own: each case builds a new rig in the test body, so no plot or
// description passes from one case to the next.
class DisplaySlots : public ::testing::TestWithParam<SlotCase> {};

// Slots is read by description position and gives the display slot where that pad must turn up. In
// HexagonalWithFile position 0 maps to 4, so Shape(4) must hold the X and Y of Actuator[0]. A case
// therefore needs at least as many entries as its mirror has actuators.
TEST_P(DisplaySlots, PlaceEachPositionOnItsSlot) {
    const SlotCase& c = GetParam();
    MapRig rig;
    // The engine thread is not running in this rig, so the driver is loaded into both descriptions
    // directly, without the write-rate test.
    rig.UseDriver("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile(c.Mirror);
    const DM& model = *rig.Mirror->Model;
    const int n = model.Actuators;
    // Fatal on a mismatch, because the loops below read shapes up to n - 1.
    ASSERT_EQ(rig.Plot.ShapeCount(), n);
    std::vector<bool> filled(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        const int slot = c.Slots[static_cast<std::size_t>(i)];
        // A position that is not placed marks no slot as filled, which leaves its slot to the
        // check for empty ones below.
        if (slot < 0)
            continue;
        filled[static_cast<std::size_t>(slot)] = true;
        const TActuatorInfo& shape = rig.Plot.Shape(slot);
        EXPECT_EQ(shape.Number, slot);
        // Compared exactly, without a tolerance: the shape must hold the description's coordinate
        // converted to float and nothing further.
        EXPECT_EQ(shape.X, static_cast<float>(model.Actuator[static_cast<std::size_t>(i)].X))
            << "position " << i;
        EXPECT_EQ(shape.Y, static_cast<float>(model.Actuator[static_cast<std::size_t>(i)].Y))
            << "position " << i;
    }
    // Slots that no position claimed must be marked empty with Kind -1. In ShortFile the three
    // positions take slots 6, 5 and 4, so slots 0 to 3 are checked here.
    for (int s = 0; s < n; ++s) {
        if (!filled[static_cast<std::size_t>(s)]) {
            EXPECT_EQ(rig.Plot.Shape(s).Kind, -1) << "slot " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplaySlots,
    ::testing::Values(SlotCase{"HexagonalWithFile", "mir_h7.ini", {4, 0, 6, 1, 5, 2, 3}},
                      SlotCase{"HexagonalWithoutFile", "mir_h7n.ini", {0, 1, 2, 3, 4, 5, 6}},
                      // Slots 7 and -1 are outside 0..6: those positions are not placed.
                      SlotCase{"SlotsOutOfRange", "mir_h7x.ini", {0, -1, 2, -1, 4, 5, 6}},
                      // Positions the file does not reach stay out of the picture.
                      SlotCase{"ShortFile", "mir_h7s.ini", {6, 5, 4, -1, -1, -1, -1}},
                      // A rectangular mirror ignores its display-slot file.
                      SlotCase{"NotHexagonal", "mir_r3.ini", {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.Name); });

// One rig takes the mirrors in turn, so each load must also replace the layout kind and sizes left
// by the one before. What Size1 and Size2 hold depends on the pad kind: pad width and height for
// Rect, inner and outer radius for Ring.
TEST(MirrorFile, EachPadKindGetsItsGeometry) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");

    rig.Mirrors->LoadMirrorFile("mir_r3.ini");
    EXPECT_EQ(rig.Plot.LayoutKind, Rect);
    EXPECT_EQ(rig.Plot.Shape(1).Kind, Rect);
    EXPECT_FLOAT_EQ(rig.Plot.Shape(1).Size1, 0.001f); // Dpad
    EXPECT_FLOAT_EQ(rig.Plot.Shape(1).Size2, 0.002f); // DpadY

    rig.Mirrors->LoadMirrorFile("mir_ring3.ini");
    EXPECT_EQ(rig.Plot.LayoutKind, Ring);
    EXPECT_EQ(rig.Plot.Shape(2).Kind, Ring);
    EXPECT_FLOAT_EQ(rig.Plot.Shape(2).Size1, 0.002f); // Rinner
    EXPECT_FLOAT_EQ(rig.Plot.Shape(2).Size2, 0.003f); // Router

    rig.Mirrors->LoadMirrorFile("mir_qr4.ini");
    EXPECT_EQ(rig.Plot.LayoutKind, QuarterRing);
    EXPECT_EQ(rig.Plot.Shape(3).Kind, QuarterRing);
    EXPECT_FLOAT_EQ(rig.Plot.Shape(3).Size3, 0.0002f); // QuarterRingGap
    EXPECT_FLOAT_EQ(rig.Plot.Shape(3).X, -0.001f);

    rig.Mirrors->LoadMirrorFile("mir_h7.ini");
    EXPECT_EQ(rig.Plot.LayoutKind, Circ);
    EXPECT_FLOAT_EQ(rig.Plot.Shape(0).Size1, 0.001f); // Dpad

    // An unknown pad kind is drawn with the hexagonal outline but places nothing.
    rig.Mirrors->LoadMirrorFile("mir_odd3.ini");
    // The mirror before this one was Circ too, so it is the new shape count and the empty slots
    // that show this file was applied.
    EXPECT_EQ(rig.Plot.LayoutKind, Circ);
    ASSERT_EQ(rig.Plot.ShapeCount(), 3);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(rig.Plot.Shape(s).Kind, -1);
}

// ---- What a mirror load leaves behind ----

TEST(MirrorFile, FreshGroupsLimitMemoNameAndRedraw) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile("mir_m5.ini");

    EXPECT_EQ(rig.Mirrors->CurrentMirrorFile(), "mir_m5.ini");
    EXPECT_EQ(rig.Mirrors->MirrorDeviceName(), "Five pads");
    EXPECT_EQ(rig.View.MirrorName, "Five pads");
    // Groups were made before the map load, with the previous (empty) extra channel count.
    EXPECT_EQ(rig.Groups->GroupCount(), 6);
    // Actuators count from 0 and their groups from 1: actuator 2 sits in group 3, and the engine
    // must agree when asked for that group's members. Five actuators and group 0 make the six
    // groups.
    for (int a = 0; a < 5; ++a)
        EXPECT_EQ(rig.Groups->GroupOfActuator(a), a + 1);
    EXPECT_EQ(rig.Output->GroupMembers(3), std::vector<int>{2});
    EXPECT_EQ(rig.View.LimitText, "100");
    EXPECT_EQ(rig.Output->GetVoltageLimit(), 100);
    EXPECT_EQ(rig.Plot.FullScale, 100.0f);
    EXPECT_EQ(rig.View.MirrorLines, (std::vector<std::string>{"Name     : Five pads", "Num Act  : 5",
                                                              "Act Size :   10.0 mm", "Nom Limit: 100 V"}));
    EXPECT_EQ(rig.View.ZernikeClears, 1);
    EXPECT_EQ(rig.View.Redraws, 1);
    // The recording view just counts RedrawDisplays and paints nothing, so the flag is still set
    // after the load.
    EXPECT_TRUE(rig.Plot.NeedsRedraw);
}

// The flag goes one way: a generic mirror leaves it set, the first real one clears it, and a
// generic mirror loaded later does not set it again.
TEST(MirrorFile, OnlyARealMirrorClearsNoRealMirrorLoadedYet) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");
    EXPECT_TRUE(rig.Mirrors->NoRealMirrorLoadedYet());
    rig.Mirrors->LoadMirrorFile("mir_g3.ini");
    EXPECT_TRUE(rig.Mirrors->NoRealMirrorLoadedYet());
    rig.Mirrors->LoadMirrorFile("mir_none_2.ini"); // no prefix key reads as "None"
    EXPECT_FALSE(rig.Mirrors->NoRealMirrorLoadedYet());
    rig.Mirrors->LoadMirrorFile("mir_g3.ini");
    EXPECT_FALSE(rig.Mirrors->NoRealMirrorLoadedYet());
}

TEST(MirrorFile, AMissingFileIsReportedAndTheLoadGoesOnWithTheDescriptionAsItWas) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile("mir_m5.ini");
    rig.Mirrors->LoadMirrorFile("M0_99chan.ini");
    EXPECT_EQ(rig.Notice.Texts(),
              std::vector<std::string>{"Mirror info file \"" + (MapData / "M0_99chan.ini").string() +
                                       "\" not found"});
    // The file name moves on although the description does not, so after a failed load the name
    // and the five pads on display belong to different mirrors.
    EXPECT_EQ(rig.Mirrors->CurrentMirrorFile(), "M0_99chan.ini");
    EXPECT_EQ(rig.Plot.ShapeCount(), 5);
    EXPECT_TRUE(rig.Groups->HasTable());
    EXPECT_EQ(rig.Mirrors->LastChannelMap(), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
}

// ---- The voltage limit ----

TEST(LimitVoltage, HeldToOneToAThousandAndBoundByTheDriverInTheEngine) {
    // The steps share one rig and run in order, each starting from the limit the last one left.
    // Text that is not a number keeps the limit at 60, and the final arrow step gives 249 because
    // the box had just set 250.
    MapRig rig;
    rig.UseDriver("drv_d8.ini"); // MaxVoltage 100
    rig.Mirrors->LoadMirrorFile("mir_m5.ini");
    struct Step {
        std::function<void()> Do;
        // Expected in the mirror description, the text box and the plot's full scale alike.
        int Limit;
        // The smaller of Limit and the driver's 100 V: a limit of 250 gives 100 here, a limit of
        // 60 stays 60.
        int Engine;
    };
    const std::vector<Step> steps = {
        {[&] { rig.Mirrors->SetLimitVoltage(5000); }, 1000, 100},
        {[&] { rig.Mirrors->OnLimitVoltageUpDnClick(true); }, 1000, 100},
        {[&] { rig.Mirrors->SetLimitVoltage(0); }, 1, 1},
        {[&] { rig.Mirrors->OnLimitVoltageUpDnClick(false); }, 1, 1},
        {[&] { rig.Mirrors->OnLimitVoltageBoxChange("60"); }, 60, 60},
        {[&] { rig.Mirrors->OnLimitVoltageBoxChange("abc"); }, 60, 60},
        {[&] { rig.Mirrors->OnLimitVoltageBoxChange(""); }, 60, 60},
        {[&] { rig.Mirrors->OnLimitVoltageBoxChange("250"); }, 250, 100},
        {[&] { rig.Mirrors->OnLimitVoltageUpDnClick(false); }, 249, 100},
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        steps[k].Do();
        EXPECT_EQ(rig.Mirror->LimitVoltage, steps[k].Limit) << "step " << k;
        EXPECT_EQ(rig.View.LimitText, std::to_string(steps[k].Limit)) << "step " << k;
        EXPECT_EQ(rig.Plot.FullScale, static_cast<float>(steps[k].Limit)) << "step " << k;
        EXPECT_EQ(rig.Output->GetVoltageLimit(), steps[k].Engine) << "step " << k;
    }
}

TEST(LimitVoltage, AnArrowStepFromAnUnheldDescriptionValueDoesNotOverflow) {
    MapRig rig;
    // Written straight into the description, past the 1 to 1000 hold. Adding 1 to this value in an
    // int would be signed overflow, which is undefined behaviour, so the step has to bring it into
    // range without that sum.
    rig.Mirror->LimitVoltage = INT32_MAX;
    rig.Mirrors->OnLimitVoltageUpDnClick(true);
    EXPECT_EQ(rig.Mirror->LimitVoltage, 1000);
}

// ---- Previews ----

TEST(Preview, ShowsACandidateWithoutTouchingTheCurrentDescriptions) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile("mir_m5.ini");
    rig.View.Statuses.clear();

    const auto lines = rig.Mirrors->PreviewMirrorFile("mir_m7.ini");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->at(0), "Name     : Seven pads");
    EXPECT_EQ(rig.View.Statuses, (std::vector<std::pair<StatusKind, std::string>>{
                                     {StatusKind::FileScanned, "Scanned Mirror File \"mir_m7.ini\""}}));
    EXPECT_EQ(rig.Mirror->DeviceName, "Five pads");
    EXPECT_EQ(rig.Plot.ShapeCount(), 5);

    const auto driverLines = rig.Drivers->PreviewDriverFile("drv_ax8.ini");
    ASSERT_TRUE(driverLines);
    EXPECT_EQ(driverLines->at(1), "Intfc: Parallel, AX");
    EXPECT_EQ(rig.View.Statuses.back(), (std::pair<StatusKind, std::string>{
                                            StatusKind::FileScanned, "Scanned Driver File \"drv_ax8.ini\""}));
    EXPECT_EQ(rig.Driver->DeviceName, "DI driver, 8 channels");
    EXPECT_TRUE(rig.Notice.Entries.empty());
}

// Each failed preview gives two notices in a fixed order, first the full path and then the bare
// file name. The "Scanned" status belongs to a successful preview, so none appears.
TEST(Preview, AMissingFileIsReportedTwiceAndGivesNoLines) {
    MapRig rig;
    EXPECT_FALSE(rig.Mirrors->PreviewMirrorFile("gone.ini"));
    EXPECT_FALSE(rig.Drivers->PreviewDriverFile("gone.ini"));
    EXPECT_EQ(
        rig.Notice.Texts(),
        (std::vector<std::string>{"Mirror info file \"" + (MapData / "gone.ini").string() + "\" not found",
                                  "Could not read mirror info file gone.ini",
                                  "Driver info file \"" + (MapData / "gone.ini").string() + "\" not found",
                                  "Could not read driver info file gone.ini"}));
    EXPECT_TRUE(rig.View.Statuses.empty());
}

// Unlike a missing file, a readable file of the wrong kind still returns lines, those of the
// placeholder mirror, and brings one notice.
TEST(Preview, AFileOfTheOtherKindShowsThePlaceholder) {
    MapRig rig;
    const auto lines = rig.Mirrors->PreviewMirrorFile("drv_d8.ini");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->at(0), "Name     : No Mirror");
    EXPECT_EQ(rig.Notice.Texts(), std::vector<std::string>{"\"drv_d8.ini\" is not a mirror info file"});
}

// ---- Memo lines ----

TEST(ParameterLines, DriverMemo) {
    MapRig rig;
    (void)rig.Driver->Load("drv_ax8.ini");
    EXPECT_EQ(DriverParameterLines(*rig.Driver),
              (std::vector<std::string>{"Name : AX driver, 8 channels", "Intfc: Parallel, AX", "Num Chans: 8",
                                        "Max Volts: 300 V", "Max Code: 4095"}));
}

} // namespace
