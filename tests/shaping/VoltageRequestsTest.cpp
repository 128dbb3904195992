// VoltageRequests: a request is checked whole, and only an applied one ends the Zernike shape.
#include "shaping/VoltageRequests.h"

#include "RecordedNotices.h"
#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"
#include "shaping/ControlGroups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ShapeCounter final : public VoltageChangeListener {
public:
    void VoltagesReplaced(VoltageChange change) override { Heard.push_back(change); }
    std::vector<VoltageChange> Heard;
};

// Four actuators in a row, actuators 1 and 2 in one group, one extra channel (element 4).
class Requests : public ::testing::Test {
protected:
    Requests() {
        Mirror.Model->Actuators = 4;
        Mirror.LimitVoltage = 100;
        Plot.SetActuatorCount(4);
        for (int i = 0; i < 4; ++i)
            Plot.AddCirc(i, 0.001f * i, 0.0f, 0.001f);
        Plot.SetExtraCount(1);
        Groups.AllocateControlGroups();
        Groups.ResizeActuatorVoltages(5);
        Groups.SetOneToOneGroups();
        Groups.AssignToGroup(2, 2);
        Groups.SetChangeListener(&Changes);
    }

    RecordedNotices Notice;
    MirrorInfo Mirror{Notice, ZOLT_DEMO_DEVICES_DIR};
    TActuatorPlot Plot;
    ControlGroups Groups{Mirror, Plot, nullptr};
    ShapeCounter Changes;
    VoltageRequests Request{Mirror, Plot, Groups};
};

struct Case {
    const char* Name;
    std::vector<VoltageRequests::Entry> Elements;
    std::string Error;
    std::vector<int> Voltages; // after the request
};

const Case Cases[] = {
    {"OneMemberSetsItsGroup", {{1, 30}}, "", {0, 30, 30, 0, 0}},
    {"ExtraChannelAlone", {{4, 70}, {0, 5}}, "", {5, 0, 0, 0, 70}},
    {"GroupGivenTwoVoltages",
     {{0, 9}, {1, 30}, {2, 40}},
     "actuators 1 and 2 are both in control group 2 but were given 30 V and 40 V",
     {0, 0, 0, 0, 0}},
    {"AboveTheLimit",
     {{0, 9}, {3, 101}},
     "voltage 101 for actuator 3 is outside 0..100 V (the voltage limit)",
     {0, 0, 0, 0, 0}},
    {"NoSuchElement",
     {{0, 9}, {5, 1}},
     "index 5 does not exist (actuators are 0..3, extra channels 4..4)",
     {0, 0, 0, 0, 0}},
};

TEST_F(Requests, ElementVoltagesAreAppliedWholeOrNotAtAll) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        Groups.SetAllVoltages(0);
        Changes.Heard.clear();
        EXPECT_EQ(Request.SetElementVoltages(c.Elements).Error(), c.Error);
        EXPECT_EQ(Groups.ActuatorVoltages(), c.Voltages);
        // Only an applied request replaces the shape the Zernike controls hold.
        const std::vector<VoltageChange> heard =
            c.Error.empty() ? std::vector<VoltageChange>{VoltageChange::Shape} : std::vector<VoltageChange>{};
        EXPECT_EQ(Changes.Heard, heard);
    }
}

TEST_F(Requests, AGroupAboveTheActuatorsSetsItsExtraChannel) {
    const std::vector<VoltageRequests::Entry> groups{{2, 40}, {5, 60}};
    EXPECT_EQ(Request.SetGroupVoltages(groups).Error(), "");
    EXPECT_EQ(Groups.ActuatorVoltages(), (std::vector<int>{0, 40, 40, 0, 60}));
    EXPECT_EQ(Changes.Heard, std::vector<VoltageChange>{VoltageChange::Shape});

    const std::vector<VoltageRequests::Entry> tooMany{{1, 10}, {6, 1}};
    EXPECT_EQ(Request.SetGroupVoltages(tooMany).Error(), "control group 6 does not exist (0..5)");
    EXPECT_EQ(Groups.ActuatorVoltages(), (std::vector<int>{0, 40, 40, 0, 60}));
    EXPECT_EQ(Changes.Heard.size(), 1u);
}

} // namespace
