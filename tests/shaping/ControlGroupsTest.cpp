// Tests of the control groups: table layout, assignment rules, presets, voltages, and the output
// thread's copy of the membership.
#include "shaping/ControlGroups.h"

#include "RecordedNotices.h"
#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "platform/Notices.h"
#include "platform/UsbBackend.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "shaping/ControlGroupsView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs ControlGroups over a mirror description, a display model and an output engine with a
// simulated parallel port, so that a voltage can be followed from a group down to a driver code.
// LoadMirror describes the mirror, allocates the table and sizes the voltage list; the tests then
// move actuators, apply presets or set voltages. Membership is held twice, in the table and in the
// output engine, and ExpectCopiesEqual compares the two. The presets bring both up to date,
// whereas after AssignToGroup a test repeats the move on the engine with SetActuatorGroup.
const std::filesystem::path DemoDevices = ZOLT_DEMO_DEVICES_DIR;

class RecordingGroupsView final : public ControlGroupsView {
public:
    void SetGroupRange(int min, int max, int position) override {
        Min = min;
        Max = max;
        Position = position;
    }
    void ShowCurrentGroup(int group) override { Shown = group; }
    void ShowGroupMembers(const std::vector<std::string>& lines) override { Members = lines; }
    void ShowStatus(const std::string& text) override { Status.push_back(text); }

    int Min = -1, Max = -1, Position = -1, Shown = -1;
    // Starts with an entry so that being shown an empty list differs from not being called.
    std::vector<std::string> Members{"untouched"};
    std::vector<std::string> Status;
};

// Counts how often the Zernike controls would hear that all voltages were set.
class RecordingChangeListener final : public VoltageChangeListener {
public:
    void VoltagesReplaced(VoltageChange change) override {
        if (change == VoltageChange::Reset)
            ++ZernikeCleared;
    }
    int ZernikeCleared = 0;
};

// The main window's pieces: current mirror, display model, output engine on a simulated
// parallel port with a 64-channel AX driver, and the group table over them.
class Groups : public ::testing::Test {
protected:
    Groups() {
        (void)Output->LoadDriver("Parallel_AX_64ch_12bit.ini");
        Output->SetVoltageLimit(300);
        Table.AddView(&View);
        Table.SetChangeListener(&Changes);
    }

    // Port keeps a plain pointer to the simulated driver before ownership moves into the engine;
    // it is valid as long as Output lives.
    std::unique_ptr<ZOLToutputThread> MakeOutput() {
        auto port = std::make_unique<SimulatedParallelDriver>();
        Port = port.get();
        OutputThreadOptions options;
        // No background thread runs, so the tests can read the port's codes straight after a call
        // that applies voltages.
        options.StartThread = false;
        return std::make_unique<ZOLToutputThread>(Notice, DemoDevices, std::move(port), nullptr, "", options);
    }

    // What a mirror load does: description, display shapes, a fresh table, voltages, 1:1.
    void LoadMirror(const std::vector<std::pair<float, float>>& positions, float pad, int extras = 0,
                    int type = Circ, int limit = 100) {
        // Actuators take the channels 0 to n - 1 and the extras follow from n on.
        const int n = static_cast<int>(positions.size());
        Mirror.Model->Actuators = n;
        Mirror.Model->ActuatorType = type;
        Mirror.LimitVoltage = limit;
        Plot.SetActuatorCount(n);
        // The positions go into the plot and not into the mirror's model, so the ring preset has
        // to find them in the plot.
        for (int i = 0; i < n; ++i) {
            Mirror.Model->Actuator[static_cast<std::size_t>(i)].Dpad = pad;
            Plot.AddCirc(i, positions[static_cast<std::size_t>(i)].first,
                         positions[static_cast<std::size_t>(i)].second, pad);
        }
        Plot.SetExtraCount(extras);
        // Takes no arguments, so the actuator and extra counts have to be set before this call.
        // The voltage list is separate and is sized by its own call.
        Table.AllocateControlGroups();
        Table.ResizeActuatorVoltages(n + extras);
    }

    static std::vector<std::pair<float, float>> Row(int n) {
        std::vector<std::pair<float, float>> positions;
        for (int i = 0; i < n; ++i)
            positions.emplace_back(0.001f * i, 0.0f);
        return positions;
    }

    // A hexagonal array of 19 pads, pitch = pad diameter, centre first.
    static std::vector<std::pair<float, float>> Hexagon19(float pitch) {
        std::vector<std::pair<float, float>> positions;
        // Rows of 3, 4, 5, 4 and 3 pads pass the test on q + r, 19 in all. The pair q = r = 0
        // comes tenth, so the centre pad has index 9.
        for (int r = -2; r <= 2; ++r)
            for (int q = -2; q <= 2; ++q)
                if (std::abs(q + r) <= 2)
                    positions.emplace_back(pitch * (q + 0.5f * r), pitch * (r * std::sqrt(3.0f) / 2.0f));
        return positions;
    }

    // The thread's groups 0..N restricted to the mirror's actuators must equal the form's.
    void ExpectCopiesEqual() {
        // The driver has more channels than the mirror has actuators, so the engine's groups may
        // hold channels the table's groups 0 to N do not; those are filtered out. The vectors are
        // compared whole, which makes the order of members count as well as the membership.
        const int n = Table.TableActuators();
        for (int g = 0; g <= n; ++g) {
            std::vector<int> driver;
            for (int a : Output->GroupMembers(g))
                if (a < n)
                    driver.push_back(a);
            EXPECT_EQ(driver, Table.GroupMembers(g)) << "group " << g;
        }
        // Groups above N must be empty in the engine even where the table has one for an extra
        // channel: with 7 actuators and 1 extra, the table's group 8 holds channel 7 but the
        // engine's group 8 holds nothing.
        for (int g = n + 1; g <= Output->Driver().ChannelCount; ++g)
            EXPECT_EQ(Output->GroupMemberCount(g), 0) << "driver group " << g;
    }

    RecordedNotices Notice;
    MirrorInfo Mirror{Notice, DemoDevices};
    TActuatorPlot Plot;
    SimulatedParallelDriver* Port = nullptr;
    std::unique_ptr<ZOLToutputThread> Output = MakeOutput();
    ControlGroups Table{Mirror, Plot, Output.get()};
    RecordingGroupsView View;
    RecordingChangeListener Changes;
};

TEST_F(Groups, WithoutATableOnlyTheStatusMessagesHappen) {
    Table.ResizeActuatorVoltages(3);
    Table.SetGroupVoltage(0, 50);
    Table.SetAllVoltages(50);
    Table.AssignToGroup(1, 0);
    Table.SetOneToOneGroups();
    Table.SetRingGroups();
    Table.ClearGroups();
    EXPECT_EQ(Table.ActuatorVoltages(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Table.GroupOfActuator(0), 0);
    EXPECT_EQ(Table.GroupMemberCount(0), 0);
    EXPECT_EQ(Table.GroupCount(), 0);
    EXPECT_EQ(View.Status, (std::vector<std::string>{"Configuring ring control group map",
                                                     "Clearing all control groups"}));
    EXPECT_EQ(Changes.ZernikeCleared, 0);
    Table.SelectCurrentGroup(4);
    EXPECT_EQ(Table.CurrentGroup(), 0);
    EXPECT_TRUE(View.Members.empty());
    EXPECT_FALSE(Plot.NeedsRedraw);
}

TEST_F(Groups, AllocationPutsEveryActuatorInGroupZeroAndEachExtraChannelInItsOwnGroup) {
    LoadMirror(Row(5), 0.001f, 2);
    // Group 0, one group for each of the 5 actuators and one for each of the 2 extras: 8.
    EXPECT_EQ(Table.GroupCount(), 8);
    EXPECT_EQ(Table.GroupMembers(0), (std::vector<int>{0, 1, 2, 3, 4}));
    for (int g = 1; g <= 5; ++g)
        EXPECT_EQ(Table.GroupMemberCount(g), 0);
    // Channel c belongs to group c + 1, for extras as in the 1:1 layout: channel 5 is in group 6.
    EXPECT_EQ(Table.GroupMembers(6), (std::vector<int>{5}));
    EXPECT_EQ(Table.GroupMembers(7), (std::vector<int>{6}));
    EXPECT_EQ(View.Min, 0);
    EXPECT_EQ(View.Max, 7);
    // The slider starts on group 1, although the actuators are in group 0 at this point.
    EXPECT_EQ(View.Position, 1);
    // Extra channels' groups never change.
    Table.AssignToGroup(6, 0);
    Table.AssignToGroup(7, 6);
    EXPECT_EQ(Table.GroupMembers(6), (std::vector<int>{5}));
    EXPECT_EQ(Table.GroupOfActuator(0), 0);
}

TEST_F(Groups, MirrorLoadEndsOneToOne) {
    LoadMirror(Row(7), 0.001f);
    Table.SetOneToOneGroups();
    EXPECT_EQ(Table.GroupCount(), 8);
    for (int a = 0; a < 7; ++a) {
        EXPECT_EQ(Table.GroupOfActuator(a), a + 1);
        EXPECT_EQ(Table.GroupMembers(a + 1), (std::vector<int>{a}));
    }
    EXPECT_TRUE(Table.OneToOneGroups());
    EXPECT_TRUE(Plot.NeedsRedraw);
    EXPECT_EQ(View.Max, 7);
    EXPECT_EQ(View.Status.back(), "Configuring 1-to-1 control group map");
    ExpectCopiesEqual();
}

TEST_F(Groups, SelectCurrentGroupWrapsAndListsMembersOneBased) {
    LoadMirror(Row(7), 0.001f);
    Table.SetOneToOneGroups();
    Table.AssignToGroup(3, 5);
    struct Case {
        int Asked, Selected;
    };
    // Out of range means the opposite end, not a remainder: anything below 0 selects the last
    // group and anything above it selects 0. Modulo 8, -20 would give 4 instead of 7.
    for (const Case& c : {Case{-1, 7}, Case{8, 0}, Case{3, 3}, Case{-20, 7}, Case{1000, 0}, Case{0, 0}}) {
        Table.SelectCurrentGroup(c.Asked);
        EXPECT_EQ(Table.CurrentGroup(), c.Selected) << c.Asked;
        EXPECT_EQ(View.Shown, c.Selected) << c.Asked;
    }
    Table.SelectCurrentGroup(3);
    // Actuator 2 is at home in group 3 and actuator 5 has joined it; the view counts from one,
    // hence "3" and "6".
    EXPECT_EQ(View.Members, (std::vector<std::string>{"3", "6"}));
    Table.SelectCurrentGroup(6);
    EXPECT_TRUE(View.Members.empty());
    // An assignment shows the current group's list again.
    Table.SelectCurrentGroup(3);
    Table.AssignToGroup(3, 0);
    EXPECT_EQ(View.Members, (std::vector<std::string>{"3", "6", "1"}));
}

TEST_F(Groups, CurrentGroupSurvivesANewTableAndComesBackIntoRange) {
    LoadMirror(Row(7), 0.001f);
    Table.SelectCurrentGroup(6);
    LoadMirror(Row(3), 0.001f);
    // A new table does not touch the selection, so 6 is kept although the groups now end at 3.
    // Whoever loads a mirror has to select again, which here falls back to 0.
    EXPECT_EQ(Table.CurrentGroup(), 6);
    Table.SelectCurrentGroup(Table.CurrentGroup());
    EXPECT_EQ(Table.CurrentGroup(), 0);
}

TEST_F(Groups, OneToOneFlagFollowsTheAssignmentRule) {
    LoadMirror(Row(7), 0.001f);
    Table.SetOneToOneGroups();
    Table.AssignToGroup(4, 3); // where it already is
    EXPECT_TRUE(Table.OneToOneGroups());
    // Group a + 1 is the home of actuator a; a move to any other group clears the flag, and
    // SetOneToOneGroups is what sets it again.
    Table.AssignToGroup(5, 3);
    EXPECT_FALSE(Table.OneToOneGroups());

    Table.SetOneToOneGroups();
    EXPECT_TRUE(Table.OneToOneGroups());
    Table.AssignToGroup(0, 3);
    EXPECT_FALSE(Table.OneToOneGroups());
    Table.AssignToGroup(4, 3); // back home, but the flag stays cleared
    EXPECT_FALSE(Table.OneToOneGroups());

    // Ignored: a group above N, an index that is no actuator.
    Table.SetOneToOneGroups();
    Table.AssignToGroup(8, 0);
    Table.AssignToGroup(-1, 0);
    // With 7 actuators the last index is 6, so 7 is the first one refused.
    Table.AssignToGroup(1, 7);
    Table.AssignToGroup(1, -1);
    EXPECT_TRUE(Table.OneToOneGroups());
    EXPECT_EQ(Table.GroupMembers(1), (std::vector<int>{0}));
}

TEST_F(Groups, MembersKeepTheOrderInWhichTheyWereAdded) {
    LoadMirror(Row(7), 0.001f);
    Table.AssignToGroup(2, 5);
    Table.AssignToGroup(2, 1);
    Table.AssignToGroup(2, 3);
    EXPECT_EQ(Table.GroupMembers(2), (std::vector<int>{5, 1, 3}));
    // Removing members closes the gaps and leaves the rest in order.
    EXPECT_EQ(Table.GroupMembers(0), (std::vector<int>{0, 2, 4, 6}));
    Table.AssignToGroup(2, 5); // already there: nothing moves
    EXPECT_EQ(Table.GroupMembers(2), (std::vector<int>{5, 1, 3}));
    Table.AssignToGroup(0, 1);
    // Actuator 1 rejoins at the end, not at its old place between 0 and 2.
    EXPECT_EQ(Table.GroupMembers(0), (std::vector<int>{0, 2, 4, 6, 1}));
    EXPECT_EQ(Table.GroupOfActuator(1), 0);
    EXPECT_EQ(Table.GroupOfActuator(5), 2);
}

TEST_F(Groups, RingsOfA19ActuatorHexagonalMirror) {
    LoadMirror(Hexagon19(0.0025f), 0.0025f);
    Table.SetOneToOneGroups();
    Table.SetRingGroups();
    EXPECT_EQ(View.Status.back(), "Configuring ring control group map");
    ASSERT_EQ(Table.GroupMemberCount(1), 1);
    EXPECT_EQ(Table.GroupMembers(1), (std::vector<int>{9})); // the centre
    EXPECT_EQ(Table.GroupMemberCount(2), 6);
    // Six of these pads lie at 2 pitches and six at about 1.73 pitches from the centre, yet they
    // share a group: a ring is a band of distances, not a single radius.
    EXPECT_EQ(Table.GroupMemberCount(3), 12);
    // 1 + 6 + 12 uses up the 19 actuators, so the remaining groups and group 0 stay empty.
    for (int g = 4; g <= 19; ++g)
        EXPECT_EQ(Table.GroupMemberCount(g), 0) << g;
    EXPECT_EQ(Table.GroupMemberCount(0), 0);
    EXPECT_FALSE(Table.OneToOneGroups());
    for (int a : Table.GroupMembers(2)) {
        float x = 0, y = 0;
        Plot.GetShapeXY(a, x, y);
        // The six neighbours are one pitch away: q = 0, r = 1 gives x = 0.5 and y = 0.866 pitches,
        // whose hypotenuse is 1.
        EXPECT_NEAR(std::hypot(x, y), 0.0025, 1e-6);
    }
    ExpectCopiesEqual();
}

TEST_F(Groups, RingsOfTheDemoMirror) {
    ASSERT_TRUE(Mirror.Load("MMDM_19ch_15mm.ini").Ok());
    const DM& model = *Mirror.Model;
    Plot.SetActuatorCount(model.Actuators);
    for (int i = 0; i < model.Actuators; ++i) {
        const DMActuator& a = model.Actuator[static_cast<std::size_t>(i)];
        Plot.AddCirc(i, static_cast<float>(a.X), static_cast<float>(a.Y), static_cast<float>(a.Dpad));
    }
    Table.AllocateControlGroups();
    Table.SetRingGroups();
    EXPECT_EQ(Table.GroupMemberCount(1), 1);
    EXPECT_EQ(Table.GroupMemberCount(2), 6);
    EXPECT_EQ(Table.GroupMemberCount(3), 12);
    ExpectCopiesEqual();
}

TEST_F(Groups, RingsAreIgnoredForMirrorsWithoutCircularPads) {
    for (int type : {Rect, Ring, QuarterRing}) {
        LoadMirror(Row(4), 0.001f, 0, type);
        Table.SetOneToOneGroups();
        // Drops the message of the 1:1 preset, so anything found afterwards would come from the
        // ring preset.
        View.Status.clear();
        Table.SetRingGroups();
        EXPECT_TRUE(View.Status.empty()) << type;
        EXPECT_TRUE(Table.OneToOneGroups()) << type;
        EXPECT_EQ(Table.GroupMembers(4), (std::vector<int>{3})) << type;
    }
}

TEST_F(Groups, RingsStopWhenPositionsCannotBeRanked) {
    auto positions = Row(4);
    // Comparisons with NaN are false, so this actuator never counts as nearest or as part of a
    // ring. A loop that ran until group 0 was empty would not end.
    positions[2].first = std::nanf("");
    LoadMirror(positions, 0.001f);
    Table.SetRingGroups(); // must return
    // The actuator without a usable position stays in group 0, while the one at the origin has
    // still become the first ring.
    EXPECT_EQ(Table.GroupOfActuator(2), 0);
    EXPECT_EQ(Table.GroupOfActuator(0), 1);
    ExpectCopiesEqual();
}

TEST_F(Groups, ClearGroupsEmptiesBothCopiesAndGroupZeroThenSetsEveryActuator) {
    LoadMirror(Row(7), 0.001f, 1);
    Table.SetOneToOneGroups();
    Table.ClearGroups();
    EXPECT_EQ(View.Status.back(), "Clearing all control groups");
    // Channel 7 is the extra one and does not join group 0, which is why its voltage stays 0
    // below.
    EXPECT_EQ(Table.GroupMembers(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(Table.OneToOneGroups());
    EXPECT_TRUE(Plot.NeedsRedraw);
    ExpectCopiesEqual();
    EXPECT_EQ(Output->GroupMemberCount(1), 0); // a waveform on group 1 reaches no actuator

    Table.SetGroupVoltage(0, 40);
    EXPECT_EQ(Table.ActuatorVoltages(), (std::vector<int>{40, 40, 40, 40, 40, 40, 40, 0}));
}

TEST_F(Groups, SetAllVoltagesClampsToTheMirrorLimitAndZeroesExtrasOnlyAtZero) {
    LoadMirror(Row(4), 0.001f, 2);
    Table.SetOneToOneGroups();
    Table.SetChannelVoltage(4, 30);
    Table.SetChannelVoltage(5, 60);
    Table.SetAllVoltages(150);
    EXPECT_EQ(Table.ActuatorVoltages(), (std::vector<int>{100, 100, 100, 100, 30, 60}));
    EXPECT_EQ(Changes.ZernikeCleared, 1);
    // Applied: the picture and the driver have it.
    EXPECT_EQ(Plot.GetActuatorVoltage(3), 100);
    EXPECT_EQ(Plot.GetExtraVoltage(5), 60);
    EXPECT_EQ(Port->AXCode(0), 1364); // 100 V x 13.65 codes per volt, truncated

    Table.SetAllVoltages(-5);
    EXPECT_EQ(Table.ActuatorVoltages(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Plot.GetExtraVoltage(4), 0);
    EXPECT_EQ(Port->AXCode(4), 0);
}

TEST_F(Groups, SetAllVoltagesReachesEveryGroup) {
    LoadMirror(Row(6), 0.001f);
    // Spreads the actuators over groups 0, 2 and 5, so setting group 0 alone would miss two of
    // them.
    Table.AssignToGroup(2, 0);
    Table.AssignToGroup(5, 3);
    Table.SetAllVoltages(70);
    EXPECT_EQ(Table.ActuatorVoltages(), (std::vector<int>{70, 70, 70, 70, 70, 70}));
}

TEST_F(Groups, VoltagesGoToTheirActuatorsOnlyAndWaitForApply) {
    LoadMirror(Row(4), 0.001f, 1);
    Table.SetOneToOneGroups();
    // Loading and the 1:1 preset may have asked for a redraw; cleared so that a request from the
    // voltage setters would show.
    Plot.NeedsRedraw = false;
    Table.SetGroupVoltage(2, 80);
    Table.SetGroupVoltage(5, 99); // extra channel groups are not set by group
    Table.SetChannelVoltage(4, 25);
    // The list has 5 entries, so channel 9 is ignored and the list does not grow.
    Table.SetChannelVoltage(9, 25);
    EXPECT_EQ(Table.ActuatorVoltages(), (std::vector<int>{0, 80, 0, 0, 25}));
    // The setters change the table's list only; picture and driver follow at ApplyVoltages.
    // SetAllVoltages differs in that it applies by itself.
    EXPECT_EQ(Plot.GetActuatorVoltage(1), 0);
    EXPECT_FALSE(Plot.NeedsRedraw);
    Table.ApplyVoltages();
    EXPECT_TRUE(Plot.NeedsRedraw);
    EXPECT_EQ(Plot.GetActuatorVoltage(1), 80);
    EXPECT_EQ(Plot.GetExtraVoltage(4), 25);
}

TEST_F(Groups, ResizingVoltagesKeepsCommonEntries) {
    LoadMirror(Row(3), 0.001f);
    Table.SetChannelVoltage(0, 5);
    Table.SetChannelVoltage(2, 7);
    Table.ResizeActuatorVoltages(5);
    // Entries keep their channel index and new ones start at 0; shrinking to 2 then drops the 7 on
    // channel 2.
    EXPECT_EQ(Table.ActuatorVoltages(), (std::vector<int>{5, 0, 7, 0, 0}));
    Table.ResizeActuatorVoltages(2);
    EXPECT_EQ(Table.ActuatorVoltages(), (std::vector<int>{5, 0}));
}

TEST_F(Groups, EndToEndGroupVoltageReachesTheSimulatedDriverAsCodes) {
    LoadMirror(Row(7), 0.001f);
    Table.SetOneToOneGroups();
    Table.AssignToGroup(3, 5);
    Table.SetGroupVoltage(3, 200); // above the mirror's limit: only the output thread's limit holds
    Table.SetGroupVoltage(1, 10);
    Table.ApplyVoltages();
    // 4095 codes over 300 V: 13.65 codes per volt, truncated.
    EXPECT_EQ(Port->AXCode(0), 136);
    EXPECT_EQ(Port->AXCode(2), 2729);
    EXPECT_EQ(Port->AXCode(5), 2729);
    EXPECT_EQ(Port->AXCode(1), 0);
    EXPECT_EQ(Port->AXCode(6), 0);
}

TEST_F(Groups, BothCopiesStayEqualThroughAnyMixOfMovesAndPresets) {
    LoadMirror(Hexagon19(0.001f), 0.001f, 2);
    std::mt19937 random(5);
    for (int step = 0; step < 400; ++step) {
        const int what = static_cast<int>(random() % 20);
        if (what == 0) {
            Table.SetOneToOneGroups();
        } else if (what == 1) {
            Table.SetRingGroups();
        } else if (what == 2) {
            Table.ClearGroups();
        } else {
            // A mouse move in group mode: the table only; the engine's copy follows it.
            const int g = static_cast<int>(random() % 22);
            const int a = static_cast<int>(random() % 19);
            Table.AssignToGroup(g, a);
        }
        int total = 0;
        for (int g = 0; g <= 19; ++g)
            total += Table.GroupMemberCount(g);
        ASSERT_EQ(total, 19) << "step " << step;
        ExpectCopiesEqual();
        if (HasFailure())
            FAIL() << "step " << step << ", operation " << what;
    }
}

} // namespace
