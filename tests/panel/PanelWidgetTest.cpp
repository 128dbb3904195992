// Widget tests of the mirror display panel and the voltage window: their controls, the two
// windows kept in step, and mouse clicks on a demo mirror reaching the simulated DI driver.
#include "ui/display/MirrorDisplayPanel.h"
#include "ui/display/TActuatorPlotForm.h"

#include "PanelFixture.h"
#include "TypeIntoEdit.h"
#include "model/PixelArithmetic.h"
#include "ui/display/DisplayPaintBox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

namespace {

// Works the mirror display panel and the voltage window with synthetic mouse and key events, and
// checks what arrives in the other window, the plot and the simulated DI driver. Both windows sit
// on the same MirrorDisplayControl, so an action in one goes through the control and comes back to
// both as a notification. Widgets are looked up by object name and type, and a missing one is
// reported as a failure at the lookup. The panel is shown for every test, while the voltage window
// stays hidden until a test calls ShowForm. Click positions are computed from the shapes and the
// current scale, so a window must have its final size first.
template <typename T> T* Find(QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class PanelWidgets : public ::testing::Test {
protected:
    PanelWidgets() {
        Parts.LoadMirrorFile("MMDM_19ch_15mm.ini", 2);
        Form.OnFormClose = [this] { ++Closed; };
        Panel.show();
        // Waiting for exposure lets the layout settle; PanelPixel depends on the width and height
        // of the paint box.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Panel));
    }

    // Needed before a test clicks in the voltage window's field or looks at visibility and focus
    // there. It can be called again after the window has been closed.
    void ShowForm() {
        Form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }

    // The pixel at the centre of actuator k in a field drawn at scale.
    static QPoint PixelOf(const DisplayPaintBox& box, double scale, const TActuatorInfo& shape) {
        // Shape positions are in metres from the mirror centre, and the scale turns them into
        // pixels from the middle of the box. Y is added without a change of sign, because it grows
        // downwards in the shapes as it does in the widget.
        return {Half(box.width()) + Near(scale * shape.X), Half(box.height()) + Near(scale * shape.Y)};
    }

    // The scale is worked out anew from the box's present size, so a point obtained before a
    // resize must not be reused after it.
    QPoint PanelPixel(int k) {
        double scale = 0.0;
        EXPECT_TRUE(Parts.Control->FieldScale(Panel.PlotBox()->width(), Panel.PlotBox()->height(), scale));
        return PixelOf(*Panel.PlotBox(), scale, Parts.Plot.Shape(k));
    }

    // Takes the scale the voltage window itself holds, so after a resize the events have to be
    // processed before this is called.
    QPoint FormPixel(int k) { return PixelOf(*Form.PlotBox(), Form.Scale(), Parts.Plot.Shape(k)); }

    static void Type(QLineEdit* edit, const char* text) { TypeIntoEdit(edit, QString::fromLatin1(text)); }

    // Channels count from 0 here, whereas the channel map given to the output counts from 1:
    // element 20 is read as channel 20 and mapped as 21.
    std::vector<int> Codes(int channels) const {
        std::vector<int> codes;
        for (int ch = 0; ch < channels; ++ch)
            codes.push_back(Parts.Code(ch));
        return codes;
    }

    MirrorParts Parts;
    // Both windows keep using the control inside Parts, so Parts is declared first: it is built
    // before them and destroyed after them.
    MirrorDisplayPanel Panel{*Parts.Control};
    TActuatorPlotForm Form{*Parts.Control};
    int Closed = 0;
};

TEST_F(PanelWidgets, ControlsCarryTheirNamesAndStartTexts) {
    struct Text {
        const char* Name;
        const char* Value;
    };
    // The first entry names its type so that the list is deduced as a list of Text; the others can
    // then be plain braces.
    for (const Text& t : {Text{"MirrorDisplayVoltageStepLabel", "Step"},
                          {"MirrorDisplayStepVoltageUnitsLabel", "V"},
                          {"MirrorDisplayVoltageSetUnitsLabel", "V"},
                          {"MirrorDisplayGroupLabel", "Group"}})
        EXPECT_EQ(Find<QLabel>(Panel, t.Name)->text(), t.Value) << t.Name;
    for (const Text& t : {Text{"VoltageStepLabel", "Step"},
                          {"VoltageStepUnitsLabel", "V"},
                          {"GroupNumberLabel", "Group"},
                          {"SetAllVoltageUnitsLabel", "V"}})
        EXPECT_EQ(Find<QLabel>(Form, t.Name)->text(), t.Value) << t.Name;
    EXPECT_EQ(Find<QPushButton>(Panel, "MirrorDisplayVoltageSetButton")->text(), "Set All");
    EXPECT_EQ(Find<QPushButton>(Panel, "MirrorDisplayVoltageZeroButton")->text(), "Zero All");
    EXPECT_EQ(Find<QPushButton>(Form, "SetAllButton")->toolTip(), "Sets all actuator voltages");
    EXPECT_EQ(Find<QPushButton>(Form, "ZeroAllButton")->toolTip(), "Zeros all actuator voltages");

    EXPECT_EQ(Find<QGroupBox>(Panel, "MirrorDisplayMouseControlRadioBox")->title(), "Mouse Click L/R");
    EXPECT_EQ(Find<QRadioButton>(Panel, "MirrorDisplayMouseControlRadioBoxItem0")->text(), "Voltage Up/Down");
    EXPECT_EQ(Find<QRadioButton>(Panel, "MirrorDisplayMouseControlRadioBoxItem1")->text(),
              "Add/Delete for Group");
    // Voltage mode is the starting mode.
    EXPECT_TRUE(Find<QRadioButton>(Panel, "MirrorDisplayMouseControlRadioBoxItem0")->isChecked());
    EXPECT_EQ(Find<QGroupBox>(Form, "ClickMeaningRadioGroup")->title(), "Mouse L/R Click");
    EXPECT_EQ(Find<QRadioButton>(Form, "ClickMeaningRadioGroupItem1")->text(), "Group Add/Delete");

    // Edits show the shared values, the Set-All value included (10 at start).
    EXPECT_EQ(Find<QLineEdit>(Panel, "MirrorDisplayVoltageStepEdit")->text(), "10");
    EXPECT_EQ(Find<QLineEdit>(Panel, "MirrorDisplayVoltageSetEdit")->text(), "10");
    EXPECT_EQ(Find<QLineEdit>(Form, "VoltageStepBox")->text(), "10");
    EXPECT_EQ(Find<QLineEdit>(Form, "SetAllVoltageBox")->text(), "10");
    // The two group edits are compared with each other, which checks that they agree without
    // fixing the number they start with.
    EXPECT_EQ(Find<QLineEdit>(Form, "GroupNumberBox")->text(),
              Find<QLineEdit>(Panel, "MirrorDisplayGroupEdit")->text());

    // The starting hint has no final full stop. The text sent with a mode change has one, so the
    // two strings are not interchangeable in these checks.
    EXPECT_EQ(Panel.toolTip(), "Left Click to Increase. Right Click to Decrease. Middle Click to Zero");
    EXPECT_EQ(Find<QWidget>(Panel, "MirrorDisplayLegendPaintBox")->toolTip(),
              "Click on the Legend to change Color Map");
    EXPECT_EQ(Find<QWidget>(Form, "LegendDisplayPanel")->toolTip(), "Click on Legend to change Color Map");
    // The column's boxes are sized from this width: 42 gives boxes of 31 pixels with gaps of 5,
    // and the tests that click in the column rely on those positions.
    EXPECT_EQ(Find<QWidget>(Panel, "MirrorDisplayAuxPaintBox")->width(), 42);
    // The lookup is the whole check here and in the two loops below: it fails if the name is
    // missing or belongs to another type.
    Find<QSplitter>(Panel, "MirrorDisplayRightVerticalSplitter");
    for (const char* name : {"MirrorDisplayVoltageStepUpDownUp", "MirrorDisplayVoltageSetUpDownDown",
                             "MirrorDisplayGroupUpDownUp"})
        Find<QToolButton>(Panel, name);
    for (const char* name : {"MirrorDisplayControlPanel", "MirrorDisplayPanel", "MirrorDisplayLeftPanel",
                             "AuxBox", "MirrorDisplayRightPanel", "PlotPaintBox", "LegendBox",
                             "VoltageStepUpDn", "GroupNumberUpDn", "SetAllVoltageUpDn"})
        Find<QWidget>(Form, name);

    EXPECT_EQ(Form.windowTitle(), "Mirror Voltage Plot");
    EXPECT_EQ(Form.size(), QSize(459, 500));
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(PanelWidgets, EditsAndArrowsOfEitherWindowRewriteBoth) {
    QLineEdit* panelStep = Find<QLineEdit>(Panel, "MirrorDisplayVoltageStepEdit");
    QLineEdit* formStep = Find<QLineEdit>(Form, "VoltageStepBox");
    // The voltage window is not shown in this test, yet its edits must send changes and follow
    // those of the panel.
    Type(formStep, "25");
    EXPECT_EQ(panelStep->text(), "25");
    EXPECT_EQ(Parts.Control->VoltageStep(), 25);

    // The edit being typed in is rewritten as well, so the unreadable text turns into 1 in the
    // panel itself.
    Type(panelStep, "abc");
    EXPECT_EQ(panelStep->text(), "1");
    EXPECT_EQ(formStep->text(), "1");
    QTest::mouseClick(Find<QToolButton>(Form, "VoltageStepUpDnUp"), Qt::LeftButton);
    EXPECT_EQ(panelStep->text(), "2");

    // The value is held to 999 before it is shown in the panel, so the down arrow there continues
    // from 999 and gives 998.
    Type(Find<QLineEdit>(Form, "SetAllVoltageBox"), "1500");
    EXPECT_EQ(Find<QLineEdit>(Panel, "MirrorDisplayVoltageSetEdit")->text(), "999");
    QTest::mouseClick(Find<QToolButton>(Panel, "MirrorDisplayVoltageSetUpDownDown"), Qt::LeftButton);
    EXPECT_EQ(Find<QLineEdit>(Form, "SetAllVoltageBox")->text(), "998");

    Type(Find<QLineEdit>(Panel, "MirrorDisplayGroupEdit"), "4");
    EXPECT_EQ(Find<QLineEdit>(Form, "GroupNumberBox")->text(), "4");
    QTest::mouseClick(Find<QToolButton>(Form, "GroupNumberUpDnUp"), Qt::LeftButton);
    EXPECT_EQ(Find<QLineEdit>(Panel, "MirrorDisplayGroupEdit")->text(), "5");
    EXPECT_EQ(Parts.Control->CurrentGroup(), 5);
}

// Keystrokes alone apply nothing, so the rule that rewrites a box does not fight the typing;
// Enter, leaving the box, an arrow beside it or Set All commits what was typed.
TEST_F(PanelWidgets, StripEditsApplyWhenTheEditIsCommitted) {
    QLineEdit* step = Find<QLineEdit>(Panel, "MirrorDisplayVoltageStepEdit");
    Type(step, "7");
    step->selectAll();
    QTest::keyClick(step, Qt::Key_Backspace);
    EXPECT_EQ(step->text(), "");
    QTest::keyClicks(step, "30");
    EXPECT_EQ(Parts.Control->VoltageStep(), 7);
    EXPECT_EQ(Find<QLineEdit>(Form, "VoltageStepBox")->text(), "7");
    QTest::mouseClick(Find<QToolButton>(Panel, "MirrorDisplayVoltageStepUpDownUp"), Qt::LeftButton);
    EXPECT_EQ(Parts.Control->VoltageStep(), 31);
    EXPECT_EQ(step->text(), "31");

    QLineEdit* setAll = Find<QLineEdit>(Form, "SetAllVoltageBox");
    setAll->selectAll();
    QTest::keyClicks(setAll, "15");
    EXPECT_EQ(Find<QLineEdit>(Panel, "MirrorDisplayVoltageSetEdit")->text(),
              QString::number(Parts.Control->SetAllValue()));
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(setAll, &leave);
    EXPECT_EQ(Parts.Control->SetAllValue(), 15);
    EXPECT_EQ(Find<QLineEdit>(Panel, "MirrorDisplayVoltageSetEdit")->text(), "15");

    QLineEdit* setAllHere = Find<QLineEdit>(Panel, "MirrorDisplayVoltageSetEdit");
    setAllHere->selectAll();
    QTest::keyClicks(setAllHere, "40");
    QTest::mouseClick(Find<QPushButton>(Panel, "MirrorDisplayVoltageSetButton"), Qt::LeftButton);
    EXPECT_EQ(Codes(19), std::vector<int>(19, 40)); // 40 V: code 40 on the 250 V, 8-bit driver
}

TEST_F(PanelWidgets, EitherRadioGroupSwitchesTheModeAndBothHints) {
    const QString groupHint = "Left Click add to Group. Right Click remove from Group.";
    const QString voltageHint = "Left Click to Increase. Right Click to Decrease. Middle Click to Zero.";
    // The click lands in one window and the checks look at both: the radio button of the other
    // window and both hints have to follow the control's mode.
    QTest::mouseClick(Find<QRadioButton>(Form, "ClickMeaningRadioGroupItem1"), Qt::LeftButton);
    EXPECT_FALSE(Parts.Control->MouseVoltageMode());
    EXPECT_TRUE(Find<QRadioButton>(Panel, "MirrorDisplayMouseControlRadioBoxItem1")->isChecked());
    EXPECT_EQ(Panel.toolTip(), groupHint);
    EXPECT_EQ(Find<QWidget>(Form, "MirrorDisplayPanel")->toolTip(), groupHint);

    QTest::mouseClick(Find<QRadioButton>(Panel, "MirrorDisplayMouseControlRadioBoxItem0"), Qt::LeftButton);
    EXPECT_TRUE(Parts.Control->MouseVoltageMode());
    EXPECT_TRUE(Find<QRadioButton>(Form, "ClickMeaningRadioGroupItem0")->isChecked());
    EXPECT_EQ(Panel.toolTip(), voltageHint);
    EXPECT_EQ(Find<QWidget>(Form, "MirrorDisplayPanel")->toolTip(), voltageHint);
}

TEST_F(PanelWidgets, ClicksOnTheFieldReachTheDriverChannelOfTheActuator) {
    Parts.Control->SetVoltageStep(25); // 25 V: code 25 on the 250 V, 8-bit driver
    QWidget* field = Find<QWidget>(Panel, "MirrorDisplayPlotPaintBox");
    // 19 actuators plus 2 extras. The whole list is compared after a click, so a voltage that
    // lands on a wrong channel shows up as well as one that is missing.
    std::vector<int> expected(21, 0);
    for (int k = 0; k < 19; ++k) {
        QTest::mouseClick(field, Qt::LeftButton, {}, PanelPixel(k));
        expected[static_cast<std::size_t>(k)] = 25;
        // Stops at the first wrong actuator, since the expected list builds up and later
        // comparisons would fail for the same reason. The message counts actuators from 1.
        ASSERT_EQ(Codes(21), expected) << "after a click on actuator " << k + 1;
    }
    // The second click takes actuator 7 to 50 V. On paper 50 x 1.02 is 51, but the float product
    // falls just short and is cut to 50. The right click brings 25 V down to 0 and the middle
    // click zeroes directly.
    QTest::mouseClick(field, Qt::LeftButton, {}, PanelPixel(7));
    QTest::mouseClick(field, Qt::RightButton, {}, PanelPixel(3));
    QTest::mouseClick(field, Qt::MiddleButton, {}, PanelPixel(11));
    expected[7] = 50;
    expected[3] = 0;
    expected[11] = 0;
    EXPECT_EQ(Codes(21), expected);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(1, 1)); // outside the mirror
    EXPECT_EQ(Codes(21), expected);
}

TEST_F(PanelWidgets, GroupModeClicksRegroupTheDriverCopy) {
    QWidget* field = Find<QWidget>(Panel, "MirrorDisplayPlotPaintBox");
    QTest::mouseClick(Find<QRadioButton>(Panel, "MirrorDisplayMouseControlRadioBoxItem1"), Qt::LeftButton);
    Type(Find<QLineEdit>(Panel, "MirrorDisplayGroupEdit"), "3");
    // Group 3 already holds actuator 2, so actuator 7 joins it as the second member.
    QTest::mouseClick(field, Qt::LeftButton, {}, PanelPixel(7));
    EXPECT_EQ(Parts.Output->GroupMembers(3), (std::vector<int>{2, 7}));
    EXPECT_EQ(Codes(21), std::vector<int>(21, 0)); // regrouping writes nothing

    QTest::mouseClick(Find<QRadioButton>(Panel, "MirrorDisplayMouseControlRadioBoxItem0"), Qt::LeftButton);
    Parts.Control->SetVoltageStep(25);
    // Clicking actuator 2 must now drive channel 7 too, which shows that the grouping made with
    // the mouse is the one used for voltages.
    QTest::mouseClick(field, Qt::LeftButton, {}, PanelPixel(2));
    std::vector<int> expected(21, 0);
    expected[2] = expected[7] = 25;
    EXPECT_EQ(Codes(21), expected);

    QTest::mouseClick(Find<QRadioButton>(Panel, "MirrorDisplayMouseControlRadioBoxItem1"), Qt::LeftButton);
    QTest::mouseClick(field, Qt::RightButton, {}, PanelPixel(7));
    EXPECT_EQ(Parts.Output->GroupMembers(3), std::vector<int>{2});
    EXPECT_EQ(Parts.Output->GroupMembers(0).back(), 7); // after the driver's unused channels
}

TEST_F(PanelWidgets, TheVoltageWindowHitsTheActuatorUnderThePointerAfterAResize) {
    ShowForm();
    Type(Find<QLineEdit>(Form, "VoltageStepBox"), "25");
    QWidget* field = Find<QWidget>(Form, "PlotPaintBox");
    QTest::mouseClick(field, Qt::LeftButton, {}, FormPixel(5));
    EXPECT_EQ(Parts.Code(5), 25);

    // Kept to prove that the resize really changes the scale; with the same scale the second click
    // would test nothing new.
    const double before = Form.Scale();
    Form.resize(800, 400);
    // Lets the resize reach the paint box, so that the pixel below is computed for the new size.
    QApplication::processEvents();
    ASSERT_NE(Form.Scale(), before);
    QTest::mouseClick(field, Qt::LeftButton, {}, FormPixel(14));
    // Actuator 14 gets its voltage at the new scale and actuator 5 keeps its own, so the click was
    // not resolved with the old geometry.
    EXPECT_EQ(Parts.Code(14), 25);
    EXPECT_EQ(Parts.Code(5), 25);
}

TEST_F(PanelWidgets, TheExtraChannelColumnStepsItsChannelInVoltageModeOnly) {
    Parts.Control->SetVoltageStep(25);
    QWidget* column = Find<QWidget>(Panel, "MirrorDisplayAuxPaintBox");
    QTest::mouseClick(column, Qt::LeftButton, {}, QPoint(20, 40)); // second box: extra channel 1
    EXPECT_EQ(Parts.Code(20), 25);
    EXPECT_EQ(Parts.Code(19), 0);
    QTest::mouseClick(column, Qt::LeftButton, {}, QPoint(20, 33)); // the gap
    EXPECT_EQ(Parts.Code(19), 0);

    Parts.Control->SetMouseMode(1);
    // In voltage mode a right click would lower this channel from 25 V to 0, so an unchanged code
    // shows that the click was ignored.
    QTest::mouseClick(column, Qt::RightButton, {}, QPoint(20, 40));
    EXPECT_EQ(Parts.Code(20), 25);

    ShowForm();
    Parts.Control->SetMouseMode(0);
    // The first box of the voltage window's column is element 19, still at 0 until now; one step
    // brings it to 25.
    QTest::mouseClick(Find<QWidget>(Form, "AuxBox"), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(Parts.Code(19), 25);
}

// Hovering shows what an element is, its voltage, its driver channel and its group, in both views;
// between elements the view's own hint stays.
TEST_F(PanelWidgets, HoveringAnElementShowsItsToolTipInBothViews) {
    Parts.SetVoltage(4, 40);
    Parts.SetVoltage(20, 30);
    std::vector<int> channels;
    for (int i = 0; i < 21; ++i)
        channels.push_back(i == 6 ? 0 : i + 1); // actuator 7 is not wired to the driver
    // A 0 in the map means no driver channel, while the other entries keep channel i + 1. The map
    // is replaced after the voltages are set, and the tool tip must show the new wiring.
    Parts.Output->SetChannelMap(21, channels);
    // Moves actuator 9 to group 0, so its tool tip has to say that it has no group.
    Parts.Groups->AssignToGroup(0, 9);
    ShowForm();

    // Sends the help event straight to the box, so there is no waiting for the hover delay. The
    // old text is hidden first, since QToolTip is shared by both windows.
    auto toolTip = [](QWidget* box, QPoint at) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, box->mapToGlobal(at));
        QApplication::sendEvent(box, &help);
        return QToolTip::text().toStdString();
    };
    // Element counts from 0 and the text from 1, so element 4 reads as actuator 5, on channel 5
    // and in group 5.
    struct Case {
        int Element;
        const char* Text;
    } fieldCases[] = {
        {4, "Actuator 5: 40 V, driver channel 5, group 5"},
        {6, "Actuator 7: 0 V, not connected to a driver channel, group 7"},
        {9, "Actuator 10: 0 V, driver channel 10, group 0 (no group)"},
    };
    for (const Case& c : fieldCases) {
        EXPECT_EQ(toolTip(Panel.PlotBox(), PanelPixel(c.Element)), c.Text) << "panel";
        EXPECT_EQ(toolTip(Form.PlotBox(), FormPixel(c.Element)), c.Text) << "voltage window";
    }
    // The column's first box is the "Surface" channel, the second "M1".
    EXPECT_EQ(toolTip(Panel.AuxBox(), QPoint(20, 5)), "Extra channel Surface: 0 V, driver channel 20");
    // Element 20 was set to 30 V above and is wired to channel 21. The text for an extra channel
    // names no group.
    EXPECT_EQ(toolTip(Panel.AuxBox(), QPoint(20, 40)), "Extra channel M1: 30 V, driver channel 21");
    EXPECT_EQ(toolTip(Form.AuxPaintBox(), QPoint(20, 40)), "Extra channel M1: 30 V, driver channel 21");

    EXPECT_EQ(toolTip(Panel.PlotBox(), QPoint(1, 1)), Panel.toolTip().toStdString());
    EXPECT_EQ(toolTip(Panel.AuxBox(), QPoint(20, 33)), Panel.toolTip().toStdString()); // the gap
}

// Tab goes through each view's strip row by row, left to right. (Of the two mode items only the
// checked one takes Tab; the arrow keys move between them.)
TEST_F(PanelWidgets, TabOrderFollowsTheStripOfEitherView) {
    ShowForm();
    // Follows Qt's focus chain, which is a ring, from the first mode button until it comes back
    // there. Hidden widgets are left out, so the voltage window must be shown before this is used.
    auto chain = [](QWidget& window, const char* first) {
        std::vector<std::string> names;
        QWidget* start = Find<QWidget>(window, first);
        QWidget* w = start;
        do {
            // The arrow buttons are named and visible but missing from the expected lists, so they
            // must not accept Tab. Unnamed helper widgets are passed over.
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && !w->objectName().isEmpty() &&
                !w->objectName().endsWith("Item1"))
                names.push_back(w->objectName().toStdString());
            w = w->nextInFocusChain();
        } while (w != start);
        return names;
    };
    EXPECT_EQ(
        chain(Panel, "MirrorDisplayMouseControlRadioBoxItem0"),
        (std::vector<std::string>{"MirrorDisplayMouseControlRadioBoxItem0", "MirrorDisplayVoltageStepEdit",
                                  "MirrorDisplayVoltageSetButton", "MirrorDisplayVoltageSetEdit",
                                  "MirrorDisplayGroupEdit", "MirrorDisplayVoltageZeroButton"}));
    EXPECT_EQ(chain(Form, "ClickMeaningRadioGroupItem0"),
              (std::vector<std::string>{"ClickMeaningRadioGroupItem0", "VoltageStepBox", "SetAllButton",
                                        "SetAllVoltageBox", "GroupNumberBox", "ZeroAllButton"}));
}

TEST_F(PanelWidgets, ButtonsLegendsAndClosing) {
    ShowForm();
    // The value is typed in the panel and applied from the voltage window, so it has to travel
    // through the control.
    Type(Find<QLineEdit>(Panel, "MirrorDisplayVoltageSetEdit"), "500");
    QTest::mouseClick(Find<QPushButton>(Form, "SetAllButton"), Qt::LeftButton);
    // 500 is clipped to 220, and 220 x 1.02 = 224.4 is cut to 224. The first 19 channels are
    // compared because Set All concerns the actuators; the zeroing below is checked on all 21.
    EXPECT_EQ(Codes(19), std::vector<int>(19, 224)); // clipped to the mirror's 220 V
    QTest::mouseClick(Find<QPushButton>(Panel, "MirrorDisplayVoltageZeroButton"), Qt::LeftButton);
    EXPECT_EQ(Codes(21), std::vector<int>(21, 0));

    QTest::mouseClick(Find<QWidget>(Panel, "MirrorDisplayLegendPaintBox"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(Parts.Plot.ColourByGroup);
    // Both legends flip one shared flag, so the click in the second window undoes the one in the
    // first.
    QTest::mouseClick(Find<QWidget>(Form, "LegendBox"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(Parts.Plot.ColourByGroup);

    // Closing hides the window and reports it once through OnFormClose. The window object lives on
    // and can be shown again.
    Form.close();
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(Closed, 1);
    ShowForm();
    EXPECT_TRUE(Form.isVisible());
}

TEST_F(PanelWidgets, RefreshDisplaysRepaintsTheVisibleFields) {
    // A step as large as the mirror's limit takes the actuator from 0 to 220 V in one click, which
    // is also the plot's full scale and so the top of its colours.
    Parts.Control->SetVoltageStep(220);
    Parts.Control->ClickDisplayElement(0, ClickLeft); // the centre actuator at full scale: red
    // The click marks the plot as needing a redraw, and RefreshDisplays must clear the mark.
    // Without this check the later one could pass on a mark that was never set.
    ASSERT_TRUE(Parts.Plot.NeedsRedraw);
    Parts.Plot.RefreshDisplays();
    EXPECT_FALSE(Parts.Plot.NeedsRedraw);
    const QPoint centre = PanelPixel(0);
    // Left of the labels, inside the hexagon.
    EXPECT_EQ(Panel.PlotBox()->Picture().pixel(centre.x() - 10, centre.y()), qRgb(255, 0, 0));
}

} // namespace
