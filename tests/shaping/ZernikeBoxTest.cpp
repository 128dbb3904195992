// Widget tests of the "Zernike" box: names, hints and ranges, bar moves, buttons, the question.
#include "ui/shaping/ZernikeBox.h"

#include "../panel/PanelFixture.h"
#include "QuietRunModes.h"
#include "TypeIntoEdit.h"
#include "shaping/RunModes.h"
#include "shaping/Zernike.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ZernikeBoxTest : public ::testing::Test {
protected:
    ZernikeBoxTest() {
        Parts.LoadRow(8, 100);
        Modes.ShortPause = [] {};
        Modes.SetRunMode(rmManual, rsStopped);
        Box.ClipLamp = [this](bool clipped) {
            Lamp = clipped ? "yellow" : "green";
            ++LampSets;
        };
        Box.ShowStatus = [this](const std::string& text) { Status.push_back(text); };
        Box.AskOneToOne = [this](const std::string& text) {
            Questions.push_back(text);
            return AnswerOk; // Cancel unless a test says otherwise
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
    RunModes Modes{*Parts.Output, Timer, RunView, [this](int v) { Parts.Groups->SetAllVoltages(v); }};
    Zernike Z{Parts.Mirror, *Parts.Groups, Modes, Parts.Plot, [] { return std::filesystem::path(); },
              nullptr};
    ZernikeBox Box{Z};
    // The middle of a part of the bar: the trough right of the handle (a click there pages up by
    // one page), or the handle.
    static QPoint PointOn(QScrollBar* bar, QStyle::SubControl part) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.subControls = QStyle::SC_All;
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
    }

    // Zernike control running with X tilt at 10, then the groups changed from one-to-one.
    void StartTiltAtTenWithMixedGroups() {
        Box.resize(480, 520);
        Box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Box));
        QScrollBar* tilt = Find<QScrollBar>("XtiltScrollBar");
        tilt->setValue(4);
        tilt->setValue(10);
        ASSERT_TRUE(Z.Ready());
        Parts.Groups->ClearGroups();
        ASSERT_FALSE(Parts.Groups->OneToOneGroups());
        LampSets = 0;
    }

    // Bar, box and coefficient of control k show the same value.
    void ExpectControlShows(int k, const char* name, int value) {
        EXPECT_EQ(Find<QScrollBar>(QString::fromLatin1(name) + "ScrollBar")->value(), value);
        EXPECT_EQ(Find<QLineEdit>(QString::fromLatin1(name) + "EditBox")->text(), QString::number(value));
        EXPECT_EQ(Z.Coefficients()[static_cast<std::size_t>(k)], value);
    }

    // Runs the calls the box has queued for the event loop.
    void RunQueued() { QCoreApplication::sendPostedEvents(&Box, QEvent::MetaCall); }

    std::string Lamp = "none";
    int LampSets = 0; // ApplyZernike sets the lamp once per application
    bool AnswerOk = false;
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

TEST_F(ZernikeBoxTest, ATroughClickThatAsksAsksOnceAndPagesOnce) {
    StartTiltAtTenWithMixedGroups();
    QScrollBar* tilt = Find<QScrollBar>("XtiltScrollBar");
    const std::vector<int> atTen = Volts();
    struct Case {
        bool Ok;
        int Shown;
        std::size_t Applications;
    } cases[] = {{false, 10, 0}, {false, 10, 0}, {false, 10, 0}, {true, 30, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ok ? "OK" : "Cancel");
        AnswerOk = c.Ok;
        Questions.clear();
        LampSets = 0;
        const QPoint trough = PointOn(tilt, QStyle::SC_ScrollBarAddPage);
        QTest::mousePress(tilt, Qt::LeftButton, {}, trough);
        // No box inside the bar's press handling: a modal box there would take the release.
        EXPECT_TRUE(Questions.empty());
        RunQueued();
        QTest::mouseRelease(tilt, Qt::LeftButton, {}, trough);
        RunQueued();
        EXPECT_EQ(Questions, std::vector<std::string>{Zernike::OneToOneQuestion});
        EXPECT_EQ(static_cast<std::size_t>(LampSets), c.Applications);
        EXPECT_EQ(Parts.Groups->OneToOneGroups(), c.Ok);
        ExpectControlShows(0, "Xtilt", c.Shown);
        if (!c.Ok) {
            EXPECT_EQ(Volts(), atTen);
        }
    }
    EXPECT_NE(Volts(), atTen);
}

TEST_F(ZernikeBoxTest, ADragThatAsksAsksOnceAndTheBarGoesBack) {
    StartTiltAtTenWithMixedGroups();
    QScrollBar* focus = Find<QScrollBar>("FocusScrollBar");
    const QPoint from = PointOn(focus, QStyle::SC_ScrollBarSlider);
    QTest::mousePress(focus, Qt::LeftButton, {}, from);
    for (int dx = 5; dx <= 40; dx += 5)
        QTest::mouseMove(focus, from + QPoint(dx, 0));
    EXPECT_FALSE(focus->isSliderDown());
    RunQueued();
    QTest::mouseRelease(focus, Qt::LeftButton, {}, from + QPoint(40, 0));
    RunQueued();
    EXPECT_EQ(Questions.size(), 1u);
    ExpectControlShows(2, "Focus", 0);
    ExpectControlShows(0, "Xtilt", 10);
}

TEST_F(ZernikeBoxTest, ACommittedMagBoxMovesItsControl) {
    QLineEdit* box = Find<QLineEdit>("XtiltEditBox");
    // The value that starts Zernike control is applied too.
    TypeIntoEdit(box, "10");
    EXPECT_TRUE(Z.Ready());
    ExpectControlShows(0, "Xtilt", 10);
    EXPECT_EQ(Volts(), (std::vector<int>{8, 7, 7, 8, 10, 3, 3, 10}));

    // Keystrokes alone apply nothing.
    box->selectAll();
    QTest::keyClicks(box, "-25");
    EXPECT_EQ(Z.Coefficients()[0], 10);
    QTest::keyClick(box, Qt::Key_Return);
    ExpectControlShows(0, "Xtilt", -25);

    struct Case {
        const char* Typed;
        int Shown;
    } cases[] = {{"abc", -25}, {"999", 200}, {"+-5", 200}, {" 7 ", 7}, {"-1000", -200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        TypeIntoEdit(box, c.Typed);
        ExpectControlShows(0, "Xtilt", c.Shown);
    }

    // With the question: asked once, from the event loop; Cancel keeps what was held.
    Parts.Groups->ClearGroups();
    const std::vector<int> before = Volts();
    TypeIntoEdit(box, "50");
    EXPECT_TRUE(Questions.empty());
    RunQueued();
    EXPECT_EQ(Questions.size(), 1u);
    ExpectControlShows(0, "Xtilt", -200);
    EXPECT_EQ(Volts(), before);
    AnswerOk = true;
    TypeIntoEdit(box, "50");
    RunQueued();
    EXPECT_EQ(Questions.size(), 2u);
    ExpectControlShows(0, "Xtilt", 50);
}

} // namespace
