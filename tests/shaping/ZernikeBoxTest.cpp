// Widget tests of the "Zernike" box: names, hints and ranges, bar moves, buttons, the question.
#include "ui/shaping/ZernikeBox.h"

#include "../panel/PanelFixture.h"
#include "QuietRunModes.h"
#include "shaping/RunModes.h"
#include "shaping/Zernike.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the real box, Zernike object and run modes on an eight-actuator mirror, without the main
// window. Signals from the bars and buttons go through Box to Z, and the box's callbacks record
// what the user would see.
class ZernikeBoxTest : public ::testing::Test {
protected:
    ZernikeBoxTest() {
        Parts.LoadRow(8, 100);
        // An empty pause keeps run mode changes from costing time in the tests.
        Modes.ShortPause = [] {};
        Modes.SetRunMode(rmManual, rsStopped);
        Box.ClipLamp = [this](bool clipped) { Lamp = clipped ? "yellow" : "green"; };
        Box.ShowStatus = [this](const std::string& text) { Status.push_back(text); };
        // The question is recorded and refused, so a test that needs one-to-one groups must have
        // them beforehand.
        Box.AskOneToOne = [this](const std::string& text) {
            Questions.push_back(text);
            return false; // Cancel
        };
        Box.ShowMessage = [this](const std::string& text) { Messages.push_back(text); };
    }

    // Takes a QString because the tests build names from a stem and a suffix, such as "Xtilt" +
    // "ScrollBar".
    template <typename T> T* Find(const QString& name) {
        T* control = Box.findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name.toStdString();
        return control;
    }

    std::vector<int> Volts() const {
        // Copies just the first eight entries, so the result compares equal to an eight-value list
        // even if the voltage vector is longer.
        const std::vector<int>& v = Parts.Groups->ActuatorVoltages();
        return {v.begin(), v.begin() + 8};
    }

    MirrorParts Parts;
    QuietRunTimer Timer;
    QuietRunView RunView;
    // Members are built in declaration order, and each uses the ones above it: Modes needs Parts,
    // Timer and RunView, Z needs Modes, and Box needs Z. Moving one up would hand out an object
    // not yet constructed.
    RunModes Modes{*Parts.Output, Timer, RunView, [this](int v) { Parts.Groups->SetAllVoltages(v); }};
    // The empty description path and the null reader leave Z with its built-in influence values.
    Zernike Z{Parts.Mirror, *Parts.Groups, Modes, Parts.Plot, [] { return std::filesystem::path(); },
              nullptr};
    ZernikeBox Box{Z};
    // Neither lamp colour, so a test can tell a lamp that was never set from a green one.
    std::string Lamp = "none";
    std::vector<std::string> Status, Questions, Messages;
};

TEST_F(ZernikeBoxTest, ControlsCarryNamesHintsAndRanges) {
    EXPECT_EQ(Box.title(), "Zernike");
    struct Case {
        const char* Name;
        const char* Caption;
        const char* Hint;
    } cases[] = {
        {"Xtilt", "X tilt", "Sets mirror X tilt, Zernike (1,1) aberration"},
        {"Ytilt", "Y tilt", "Sets mirror Y tilt, Zernike (1,-1) aberration"},
        {"Focus", "defocus", "Sets mirror focus, Zernike (2,0) aberration"},
        {"Astig90", "90 astig", "Sets mirror 90 degree astigmatism, Zernike (2,2) aberration"},
        {"Astig45", "45 astig", "Sets mirror 45 degree astigmatism, Zernike (2,-2) aberration"},
        {"HorzComa", "horz coma", "Sets mirror horizontal coma, Zernike (3,1) aberration"},
        {"VertComa", "vert coma", "Sets mirror vertical coma, Zernike (3,-1) aberration"},
        {"Trefoil120", "120 trefoil", "Sets mirror 120 degee trefoil, Zernike (3,3) aberration"},
        {"Trefoil30", "30 trefoil", "Sets mirror 30 degree trefoil, Zernike (3,-3) aberration"},
        {"Spherical", "spherical", "Sets mirror spherical aberration, Zernike (4,0) aberration"},
        {"SecAstig90", "90 sec astig",
         "Sets mirror 90 degree secondary astigmatism, Zernike (4,2) aberration"},
        {"SecAstig45", "45 sec astig",
         "Sets mirror 45 degree secondary astigmatism, Zernike aberration (4,-2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        // A control's three widgets share the stem in Name: Xtilt has XtiltScrollBar, XtiltEditBox
        // and XtiltLabel.
        QScrollBar* bar = Find<QScrollBar>(name + "ScrollBar");
        QLineEdit* box = Find<QLineEdit>(name + "EditBox");
        // Both pointers are used below, so a missing widget ends the test here.
        ASSERT_TRUE(bar && box);
        EXPECT_EQ(bar->toolTip(), c.Hint);
        EXPECT_EQ(bar->minimum(), -200);
        EXPECT_EQ(bar->maximum(), 200);
        EXPECT_EQ(bar->pageStep(), 20);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(bar->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(box->text(), "0");
        EXPECT_EQ(box->toolTip(), "Zernike term coefficent");
        EXPECT_FALSE(box->isReadOnly());
        EXPECT_EQ(Find<QLabel>(name + "Label")->text(), c.Caption);
    }
    EXPECT_EQ(Find<QPushButton>("ZernikeZeroButton")->toolTip(), "Returns all controls to zero");
    EXPECT_EQ(Find<QPushButton>("ZernikeSetButton")->toolTip(),
              "Saves the current control settings as preset and zeros controls");
    EXPECT_EQ(Find<QPushButton>("ZernikeRestoreButton")->text(), "Restore");
    EXPECT_EQ(Find<QLabel>("ZernikeHeadingMag")->text(), "Mag");
}

TEST_F(ZernikeBoxTest, BarMovesApplyFromTheSecondMoveAndButtonsRestore) {
    QScrollBar* tilt = Find<QScrollBar>("XtiltScrollBar");
    tilt->setValue(4); // starts Zernike control: the bar returns to 0
    EXPECT_EQ(tilt->value(), 0);
    EXPECT_EQ(Lamp, "green");
    // The first move only took the present voltages, all 0, as the base; this one is applied on
    // top of them.
    tilt->setValue(10);
    EXPECT_EQ(Find<QLineEdit>("XtiltEditBox")->text(), "10");
    // Each voltage is 10 times the actuator's X tilt influence, cut to whole volts: 10 x 40/46 =
    // 8.69 gives 8, 10 x 18/46 = 3.91 gives 3, and 10 x 46/46 gives 10.
    EXPECT_EQ(Volts(), (std::vector<int>{8, 7, 7, 8, 10, 3, 3, 10}));
    Find<QScrollBar>("FocusScrollBar")->setValue(200);
    // Defocus at 200 asks for more than the 100 V limit, and the lamp reports the clipping.
    EXPECT_EQ(Lamp, "yellow");
    QTest::mouseClick(Find<QPushButton>("ZernikeRestoreButton"), Qt::LeftButton);
    // Restore goes back to the base of 0 V, and returns both moved controls and the lamp with it.
    EXPECT_EQ(Volts(), std::vector<int>(8, 0));
    EXPECT_EQ(tilt->value(), 0);
    EXPECT_EQ(Find<QLineEdit>("FocusEditBox")->text(), "0");
    EXPECT_EQ(Lamp, "green");
}

TEST_F(ZernikeBoxTest, CancelledQuestionChangesNothing) {
    // Without one-to-one groups the first bar move has to ask before Zernike control can start.
    Parts.Groups->ClearGroups();
    Find<QScrollBar>("YtiltScrollBar")->setValue(30);
    ASSERT_EQ(Questions.size(), 1u);
    // After the refusal the groups, the ready state and the voltages must all be as before; a
    // half-made start would show in one of them.
    EXPECT_FALSE(Parts.Groups->OneToOneGroups());
    EXPECT_FALSE(Z.Ready());
    EXPECT_EQ(Volts(), std::vector<int>(8, 0));
}

} // namespace
