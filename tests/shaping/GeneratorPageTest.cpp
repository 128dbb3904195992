// Widget tests of the "Generator" page: captions, hints, the edit round trips and the buttons.
#include "ui/shaping/GeneratorPage.h"

#include "../panel/PanelFixture.h"
#include "QuietRunModes.h"
#include "TypeIntoEdit.h"
#include "shaping/Generator.h"
#include "shaping/RunModes.h"
#include "ui/display/UpDownArrows.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GeneratorPageTest : public ::testing::Test {
protected:
    GeneratorPageTest() {
        Parts.LoadRow(6, 150);
        // An empty pause keeps the mode changes from waiting in real time.
        Modes.ShortPause = [] {};
        // Gen takes Modes by reference and so has to be built after it; the way back from Modes to
        // Gen can only be hooked up here, once both exist.
        Modes.PulseStep = [this] { Gen.PulseStep(); };
        Modes.SetRunMode(rmManual, rsStopped);
        Page.ShowStatus = [this](const std::string& text) { Status.push_back(text); };
        Page.PaintGeneratorIndicator = [this] { ++Paints; };
    }

    template <typename T> T* Find(const char* name) {
        T* control = Page.findChild<T*>(QString::fromLatin1(name));
        // An ASSERT needs a function returning void, so a missing control is only recorded here
        // and null is returned. A caller that uses the result in the same expression will then
        // crash; the table loops below stop on null first.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    void Type(const char* box, const char* text) {
        TypeIntoEdit(Find<QLineEdit>(box), QString::fromLatin1(text));
    }

    // Members are built in this order, and the later ones hold references into the earlier ones:
    // Modes needs Parts, Timer and RunView, Gen needs Parts and Modes, and Page needs Gen.
    // Reordering them would bind references to objects not yet constructed.
    MirrorParts Parts;
    QuietRunTimer Timer;
    QuietRunView RunView;
    RunModes Modes{*Parts.Output, Timer, RunView, [this](int v) { Parts.Groups->SetAllVoltages(v); }};
    Generator Gen{Parts.Mirror, *Parts.Groups, Modes, Parts.Output.get()};
    GeneratorPage Page{Gen};
    std::vector<std::string> Status;
    int Paints = 0;
};

TEST_F(GeneratorPageTest, ControlsCarryTheirCaptionsAndHints) {
    // The same three columns serve the edits, the buttons and the arrows: object name, visible
    // text, tooltip. The texts of the edits are also the start values that later tests count from,
    // such as 100 V and 1000 ms.
    struct Case {
        const char* Name;
        const char* Text;
        const char* Hint;
    } edits[] = {
        {"WaveFreqBox", "1.0", "Selects waveform frequency"},
        {"WaveChanBox", "1", "Selects the control group for output"},
        {"WaveVoltageBox", "100", "Selects the function peak voltage"},
        {"PulseVoltageBox", "100", "Selects pulse voltage"},
        {"PulseTimeBox", "1000", "Selects time between pulse updates"},
        {"PulseSkipChannelBox", "1", "Selects a control group to skip"},
        {"PulseLoopGroupEditBox", "1", "Current control group being pulsed"},
    };
    for (const Case& c : edits) {
        SCOPED_TRACE(c.Name);
        QLineEdit* edit = Find<QLineEdit>(c.Name);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), c.Text);
        EXPECT_EQ(edit->toolTip(), c.Hint);
    }
    const Case buttons[] = {
        {"WaveRunButton", "Run", "Begins waveform generation"},
        {"WaveStopButton", "Stop", "Stops waveform generation and return to initial state"},
        {"PulseRunButton", "Run", "Begin pulse looping"},
        {"PulseStepButton", "Step", "Step to next pulse"},
        {"PulsePauseButton", "Pause", "Pause pulse looping"},
        {"PulseStopButton", "Stop", "Stop pulse looping and return to initial state"},
    };
    for (const Case& c : buttons) {
        SCOPED_TRACE(c.Name);
        QPushButton* button = Find<QPushButton>(c.Name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), c.Text);
        EXPECT_EQ(button->toolTip(), c.Hint);
    }
    // Arrows have no caption, so the text column stays empty and the loop below does not read it.
    const Case upDowns[] = {
        {"WaveFreqUpDown", "", "Selects waveform frequency"},
        {"WaveChanUpDown", "", "Selects the control group for output"},
        {"WaveVoltageUpDown", "", "Selects the function peak voltage"},
        {"PulseLoopVoltageUpDown", "", "Selects pulse voltage"},
        {"PulseLoopTimeUpDown", "", "Selects time between pulse updates"},
        {"PulseSkipChanUpDown", "", "Selects a control group to skip"},
        {"CurrentGroupUpDown", "", "Current control group being pulsed"},
    };
    for (const Case& c : upDowns) {
        SCOPED_TRACE(c.Name);
        UpDownArrows* arrows = Find<UpDownArrows>(c.Name);
        ASSERT_NE(arrows, nullptr);
        EXPECT_EQ(arrows->toolTip(), c.Hint);
        // The arrows carry no value of their own: the pulse time box starts at 1000 while its
        // arrows sit at 0. The number lives in Gen, and a click only moves it up or down.
        EXPECT_EQ(arrows->Min(), 0);
        EXPECT_EQ(arrows->Position(), 0);
        EXPECT_TRUE(arrows->Wraps());
    }
    EXPECT_EQ(Find<QGroupBox>("WaveformGeneratorBox")->title(), "Waveform Generator");
    EXPECT_EQ(Find<QGroupBox>("WaveformGeneratorBox")->toolTip(),
              "Controls for driving a single control group with a waveform");
    EXPECT_EQ(Find<QGroupBox>("PulseLoopBox")->title(), "Pulse Loop");
    EXPECT_EQ(Find<QGroupBox>("PulseLoopBox")->toolTip(),
              "Controls for cycling a pulse among control groups");
    EXPECT_EQ(Find<QGroupBox>("WaveformGroup")->title(), "Waveform");
    // Radio items count from 0 while the core's shapes count from 1, so Item0 is shape 1 and the
    // "Square" Item2 is shape 3.
    EXPECT_TRUE(Find<QRadioButton>("WaveformGroupItem0")->isChecked());
    EXPECT_EQ(Find<QRadioButton>("WaveformGroupItem2")->text(), "Square");
    EXPECT_EQ(Find<QCheckBox>("PulseSkipEnable")->toolTip(), "Enables control group skipping");
    EXPECT_EQ(Find<QLabel>("Label1")->text(),
              "Note: In order to increase speed, waveform outputs are not displayed");
    EXPECT_EQ(Find<QLabel>("ManualInstructionLabel5")->text(),
              "Right mouse click over an actuator to decrease the Voltage. ");
    // These labels are checked by text alone, so all label texts are collected first and searched,
    // wherever in the page's child tree they sit.
    std::vector<QString> labels;
    for (QLabel* label : Page.findChildren<QLabel*>())
        labels.push_back(label->text());
    for (const char* text :
         {"Freq", "Hz", "Group", "Voltage", "V", "Time(msec)", "Skip Group", "Skip Enable", "Current Group",
          "To set manually mirror voltages:", "Select the \"Voltage Up/Dn\" button in the Mirror Display."})
        EXPECT_NE(std::find(labels.begin(), labels.end(), QString::fromLatin1(text)), labels.end()) << text;
}

TEST_F(GeneratorPageTest, TypedTextIsHeldAsShown) {
    struct Case {
        const char* Box;
        const char* Typed;
        const char* Shown;
    } cases[] = {
        {"WaveFreqBox", "2000", "1000.00"},  {"WaveFreqBox", "0.01", "0.10"},
        {"WaveChanBox", "0", "1"},           {"WaveChanBox", "99", "6"},
        {"WaveVoltageBox", "x", "100"},      {"PulseTimeBox", "0", "1"},
        {"PulseVoltageBox", "999", "150"},   {"PulseSkipChannelBox", "9", "6"},
        {"PulseLoopGroupEditBox", "4", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Box << " " << c.Typed);
        Type(c.Box, c.Typed);
        EXPECT_EQ(Find<QLineEdit>(c.Box)->text(), c.Shown);
    }
    // A frequency is held as the box shows it: two decimals, also at the output thread.
    Type("WaveFreqBox", "0.123");
    EXPECT_EQ(Find<QLineEdit>("WaveFreqBox")->text(), "0.12");
    EXPECT_FLOAT_EQ(Gen.GeneratorFrequency(), 0.12f);
    EXPECT_FLOAT_EQ(Parts.Output->GetWaveFrequency(), 0.12f);
    // Letters leave the frequency as it was, and the box shows it again.
    Type("WaveFreqBox", "abc");
    EXPECT_FLOAT_EQ(Gen.GeneratorFrequency(), 0.12f);
    EXPECT_EQ(Find<QLineEdit>("WaveFreqBox")->text(), "0.12");
}

TEST_F(GeneratorPageTest, KeystrokesAreLeftAloneUntilTheEditIsCommitted) {
    QLineEdit* freq = Find<QLineEdit>("WaveFreqBox");
    freq->selectAll();
    QTest::keyClicks(freq, "10");
    EXPECT_EQ(freq->text(), "10");
    EXPECT_FLOAT_EQ(Gen.GeneratorFrequency(), 1.0f);
    QTest::keyClick(freq, Qt::Key_Return);
    EXPECT_EQ(freq->text(), "10.00");
    EXPECT_FLOAT_EQ(Gen.GeneratorFrequency(), 10.0f);
    EXPECT_FLOAT_EQ(Parts.Output->GetWaveFrequency(), 10.0f);

    // Backspace shortens the shown value down to nothing; leaving the box commits.
    Gen.SetGeneratorFrequency(5.0f);
    freq->end(false);
    for (const char* left : {"5.0", "5.", "5", ""}) {
        QTest::keyClick(freq, Qt::Key_Backspace);
        EXPECT_EQ(freq->text(), left);
    }
    QTest::keyClicks(freq, "7.5");
    EXPECT_FLOAT_EQ(Gen.GeneratorFrequency(), 5.0f);
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(freq, &leave);
    EXPECT_EQ(freq->text(), "7.50");
    EXPECT_FLOAT_EQ(Gen.GeneratorFrequency(), 7.5f);

    // Set by the program, the frequency is held as the box shows it too.
    Gen.SetGeneratorFrequency(0.123f);
    EXPECT_EQ(freq->text(), "0.12");
    EXPECT_FLOAT_EQ(Gen.GeneratorFrequency(), 0.12f);
    EXPECT_FLOAT_EQ(Parts.Output->GetWaveFrequency(), 0.12f);

    // An arrow steps from what was typed beside it.
    freq->selectAll();
    QTest::keyClicks(freq, "20");
    QTest::mouseClick(Find<UpDownArrows>("WaveFreqUpDown")->UpButton(), Qt::LeftButton);
    EXPECT_EQ(freq->text(), "21.00");

    // The integer boxes alike: "150" does not pass through 1 and 15 V.
    QLineEdit* volts = Find<QLineEdit>("WaveVoltageBox");
    volts->selectAll();
    for (const char* key : {"1", "5", "0"}) {
        QTest::keyClicks(volts, key);
        EXPECT_EQ(Gen.GeneratorVoltage(), 100) << volts->text().toStdString();
    }
    QTest::keyClick(volts, Qt::Key_Return);
    EXPECT_EQ(Gen.GeneratorVoltage(), 150);
    EXPECT_EQ(Parts.Output->GetWaveAmplitude(), 150);
}

TEST_F(GeneratorPageTest, ArrowsStepTheHeldValues) {
    // Half a hertz below the top, a step of 0.5 or more must stop at 1000 and not go past it.
    Gen.SetGeneratorFrequency(999.5f);
    QTest::mouseClick(Find<UpDownArrows>("WaveFreqUpDown")->UpButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(Gen.GeneratorFrequency(), 1000.0f);
    EXPECT_EQ(Find<QLineEdit>("WaveFreqBox")->text(), "1000.00");
    // The same at the lower end: stepping down from 1.0 must stop at 0.1, not reach zero.
    Gen.SetGeneratorFrequency(1.0f);
    QTest::mouseClick(Find<UpDownArrows>("WaveFreqUpDown")->DownButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(Gen.GeneratorFrequency(), 0.1f);
    QTest::mouseClick(Find<UpDownArrows>("CurrentGroupUpDown")->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Find<QLineEdit>("PulseLoopGroupEditBox")->text(), "2");
    QTest::mouseClick(Find<UpDownArrows>("PulseLoopTimeUpDown")->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Gen.PulseTime(), 999);
}

TEST_F(GeneratorPageTest, ButtonsRunStepAndStop) {
    QTest::mouseClick(Find<QRadioButton>("WaveformGroupItem1"), Qt::LeftButton);
    EXPECT_EQ(Gen.GeneratorShape(), 2);
    EXPECT_EQ(Parts.Output->GetWaveType(), WaveShape::Triangle);
    EXPECT_EQ(Paints, 1);
    QTest::mouseClick(Find<QPushButton>("WaveRunButton"), Qt::LeftButton);
    EXPECT_EQ(Modes.RunMode, rmWaveform);
    EXPECT_EQ(Parts.Output->GetRequestedMode(), OutputMode::Waveform);
    QTest::mouseClick(Find<QPushButton>("WaveStopButton"), Qt::LeftButton);
    EXPECT_EQ(Parts.Output->GetRequestedMode(), OutputMode::Idle);
    Find<QCheckBox>("PulseSkipEnable")->click();
    EXPECT_TRUE(Gen.PulseSkipIsEnabled());
    Type("PulseSkipChannelBox", "2");
    QTest::mouseClick(Find<QPushButton>("PulseStepButton"), Qt::LeftButton);
    EXPECT_EQ(Modes.RunMode, rmPulseLoop);
    EXPECT_EQ(Modes.RunState, rsPaused);
    EXPECT_EQ(Find<QLineEdit>("PulseLoopGroupEditBox")->text(), "3");
    EXPECT_EQ(Parts.Groups->ActuatorVoltages()[2], 100);
    QTest::mouseClick(Find<QPushButton>("PulseStopButton"), Qt::LeftButton);
    EXPECT_EQ(Find<QLineEdit>("PulseLoopGroupEditBox")->text(), "1");
    for (int v : Parts.Groups->ActuatorVoltages())
        EXPECT_EQ(v, 0);
    EXPECT_EQ(Status, (std::vector<std::string>{"Generating waveform", "Stopping waveform generation",
                                                "Stopping pulse loop"}));
}

} // namespace
