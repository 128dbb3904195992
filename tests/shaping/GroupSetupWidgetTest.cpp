// Widget tests of the group part of the "Mapping Setup" page, controls found by their names.
#include "ui/shaping/GroupSetupWidget.h"

#include "RecordedNotices.h"
#include "TypeIntoEdit.h"
#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"
#include "platform/Notices.h"
#include "shaping/ControlGroups.h"
#include "ui/display/UpDownArrows.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Drives the group page through its child controls, as a user would, and checks both the page and
// the ControlGroups object behind it. The fixture gives the tests one shared state: eight channels
// mapped 1:1, so group numbers run from 0 to 8. Numbers typed in the edit field, arrow clicks and
// preset buttons go in; the current group, the rewritten field text and the member list are read
// back. The last test leaves out the fixture to cover a page whose groups were never allocated.
const std::filesystem::path DemoDevices = ZOLT_DEMO_DEVICES_DIR;

class GroupPage : public ::testing::Test {
protected:
    // A seven-actuator hexagon (centre and first ring) with one extra channel, loaded 1:1.
    GroupPage() {
        // The actuator count appears in the model, in the plot and, plus the one extra channel, in
        // the voltage count of 8 below. Change them together, along with the expected group
        // numbers in the tests.
        Mirror.Model->Actuators = 7;
        Mirror.Model->ActuatorType = Circ;
        Mirror.Model->Actuator[0].Dpad = 0.001;
        Plot.SetActuatorCount(7);
        Plot.AddCirc(0, 0.0f, 0.0f, 0.001f);
        for (int i = 1; i < 7; ++i) {
            // Steps of 60 degrees: actuator 1 lands at about (0.0005, 0.00087) and actuator 6 at
            // 360 degrees, so all six lie 0.001 from the centre. The rings test needs that equal
            // distance to find them in one group.
            const double angle = i * 3.14159265358979 / 3.0;
            Plot.AddCirc(i, static_cast<float>(0.001 * std::cos(angle)),
                         static_cast<float>(0.001 * std::sin(angle)), 0.001f);
        }
        Plot.SetExtraCount(1);
        Groups.AllocateControlGroups();
        Groups.ResizeActuatorVoltages(8);
        // Index i goes to group i + 1: the centre, index 0, to group 1 and the extra channel,
        // index 7, to group 8. Group 0 stays empty.
        Groups.SetOneToOneGroups();
    }

    // A fatal ASSERT_ needs a void function, so a missing control is only recorded here, by name,
    // and the caller still receives the null pointer.
    template <typename T> T* Find(const char* name) {
        T* control = Page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    QString Members() { return Find<QPlainTextEdit>("GroupMembersMemoBox")->toPlainText(); }

    RecordedNotices Notice;
    MirrorInfo Mirror{Notice, DemoDevices};
    TActuatorPlot Plot;
    ControlGroups Groups{Mirror, Plot, nullptr};
    // Members are built in this order, before the constructor body runs. The page therefore exists
    // before the groups are allocated and has to pick up the table afterwards. It is also
    // destroyed before the groups it refers to.
    GroupSetupWidget Page{Groups};
};

TEST_F(GroupPage, ControlsCarryTheirNamesCaptionsAndHints) {
    auto* membership = Find<QGroupBox>("GroupMemberGroupBox");
    EXPECT_EQ(membership->title(), "Group Membership");
    EXPECT_EQ(membership->toolTip(), "Displays control group information");
    EXPECT_EQ(Find<QLineEdit>("GroupNumberEditBox")->toolTip(), "Control group to display");
    EXPECT_EQ(Find<UpDownArrows>("GroupNumberUpDown")->toolTip(), "Control group to display");
    EXPECT_TRUE(Find<UpDownArrows>("GroupNumberUpDown")->Wraps());
    auto* memo = Find<QPlainTextEdit>("GroupMembersMemoBox");
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->toolTip(), "Control group members");
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Find<QLabel>("Group0NoteLabel")->text(), "Note: Group 0 holds unassigned actuators");
    EXPECT_EQ(Find<QLabel>("GroupNumberLabel")->text(), "Group");
    EXPECT_EQ(Find<QLabel>("GroupMemberBoxLabel")->text(), "Members");
    EXPECT_EQ(Find<QGroupBox>("PresetsGroupBox")->title(), "Group Presets");
    struct Button {
        const char* Name;
        const char* Caption;
        const char* Hint;
    };
    const Button buttons[] = {
        {"GroupResetButton", "Clear Groups", "Places all actuators in the \"idle\" control group"},
        {"Set1to1Button", "1:1 Mapping", "Maps every actuator to its own control group"},
        {"SetRingsButton", "Rings", "Maps actuators to control groups in rings"},
    };
    for (const Button& b : buttons) {
        auto* button = Find<QPushButton>(b.Name);
        EXPECT_EQ(button->text(), b.Caption);
        EXPECT_EQ(button->toolTip(), b.Hint);
    }
    // The help lines are found by their text instead of by object name, and each must match the
    // whole text of one label.
    QStringList texts;
    for (auto* label : Page.findChildren<QLabel*>())
        texts << label->text();
    for (const char* line :
         {"To change group membership:", "In Mirror Display Select \"Group Add/Delete\".",
          "Choose \"Group\" number at top center.", "Left mouse click actuator to add it to group.",
          "Right mouse click actuator delete from group."})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(line))) << line;
}

TEST_F(GroupPage, UpDownRangeFollowsTheTable) {
    auto* upDown = Find<UpDownArrows>("GroupNumberUpDown");
    EXPECT_EQ(upDown->Min(), 0);
    EXPECT_EQ(upDown->Max(), 8); // 7 actuators and one extra channel
}

TEST_F(GroupPage, TypedGroupNumbersWrapAndBadTextSelectsGroupOne) {
    auto* edit = Find<QLineEdit>("GroupNumberEditBox");
    struct Case {
        const char* Typed;
        int Selected;
    };
    for (const Case& c :
         {Case{"3", 3}, Case{"-1", 8}, Case{"9", 0}, Case{"", 1}, Case{"abc", 1}, Case{"8", 8}}) {
        TypeIntoEdit(edit, QString::fromLatin1(c.Typed));
        EXPECT_EQ(Groups.CurrentGroup(), c.Selected) << c.Typed;
        EXPECT_EQ(edit->text(), QString::number(c.Selected)) << c.Typed;
        EXPECT_EQ(Find<UpDownArrows>("GroupNumberUpDown")->Position(), c.Selected) << c.Typed;
    }
    // Group 8 holds the extra channel, index 7, shown as 8.
    EXPECT_EQ(Members(), "8");
    TypeIntoEdit(edit, "5");
    EXPECT_EQ(Groups.CurrentGroup(), 5);
    EXPECT_EQ(Members(), "5");
    // Keystrokes alone select nothing: an emptied box stays empty until the edit is committed.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "");
    QTest::keyClicks(edit, "3");
    EXPECT_EQ(Groups.CurrentGroup(), 5);
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(Groups.CurrentGroup(), 3);
}

TEST_F(GroupPage, ArrowsStepAndWrapThroughTheGroups) {
    auto* upDown = Find<UpDownArrows>("GroupNumberUpDown");
    auto* edit = Find<QLineEdit>("GroupNumberEditBox");
    TypeIntoEdit(edit, "7");
    QTest::mouseClick(upDown->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Groups.CurrentGroup(), 8);
    QTest::mouseClick(upDown->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Groups.CurrentGroup(), 0);
    EXPECT_EQ(edit->text(), "0");
    QTest::mouseClick(upDown->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Groups.CurrentGroup(), 8);
    EXPECT_EQ(edit->text(), "8");
}

TEST_F(GroupPage, PresetButtonsRegroupAndTheMemberListFollows) {
    auto* edit = Find<QLineEdit>("GroupNumberEditBox");
    TypeIntoEdit(edit, "0");
    EXPECT_EQ(Members(), "");
    QTest::mouseClick(Find<QPushButton>("GroupResetButton"), Qt::LeftButton);
    EXPECT_EQ(Members(), "1\n2\n3\n4\n5\n6\n7");
    EXPECT_FALSE(Groups.OneToOneGroups());

    TypeIntoEdit(edit, "2");
    QTest::mouseClick(Find<QPushButton>("SetRingsButton"), Qt::LeftButton);
    EXPECT_EQ(Members(), "2\n3\n4\n5\n6\n7");
    EXPECT_EQ(Groups.GroupMembers(1), (std::vector<int>{0}));

    QTest::mouseClick(Find<QPushButton>("Set1to1Button"), Qt::LeftButton);
    EXPECT_TRUE(Groups.OneToOneGroups());
    EXPECT_EQ(Members(), "2");
    EXPECT_EQ(Groups.GroupOfActuator(6), 7);
}

TEST(GroupPageWithoutTable, ShowsNothingAndSelectsGroupZero) {
    RecordedNotices notice;
    MirrorInfo mirror{notice, DemoDevices};
    TActuatorPlot plot;
    ControlGroups groups{mirror, plot, nullptr};
    GroupSetupWidget page{groups};
    auto* edit = page.findChild<QLineEdit*>("GroupNumberEditBox");
    ASSERT_NE(edit, nullptr);
    TypeIntoEdit(edit, "4");
    EXPECT_EQ(groups.CurrentGroup(), 0);
    EXPECT_EQ(edit->text(), "0");
    EXPECT_EQ(page.findChild<QPlainTextEdit*>("GroupMembersMemoBox")->toPlainText(), "");
}

} // namespace
