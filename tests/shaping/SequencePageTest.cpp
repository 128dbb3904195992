// SequencePage in the main window: its controls, the File menu's pattern items, the handlers
// reaching the pattern sequence, and the Qt form of the shared file dialogs.
#include "ui/shaping/SequencePage.h"

#include "RecordedNotices.h"
#include "ScriptedFileDialog.h"
#include "SimulatedSystemOptions.h"
#include "TypeIntoEdit.h"
#include "ui/MainPages.h"
#include "ui/shaping/PatternDialogs.h"
#include "ui/shaping/QtFileDialog.h"
#include "ui/shell/MainForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// ZOLT_SOURCE_DIR has to expand to a string literal, because the compiler joins it with the
// literal that follows.
const QString DemoRun = ZOLT_SOURCE_DIR "/demo/run";

// Each test gets a fresh main window on the simulated drivers, with the page's file dialogs and
// text prompt replaced by recorders, so those steps need no operator. The tests use the real
// buttons, keys and menu items, then read the outcome from the widgets and from Core.
class SequencePageTest : public ::testing::Test {
protected:
    SequencePageTest() {
        Core.Drivers.OnDriverDblClick(std::string("Parallel_AX_64ch_12bit.ini"));
        Core.Mirrors.LoadMirrorFile("Rect_32ch_10mm.ini");
        Page->SetFileDialogs(&Open, &Save);
        // Joins the three texts with bars, so one entry of Asked shows the whole question, and
        // returns Answer. An empty optional is the Cancel case.
        Page->TextInput = [this](const QString& caption, const QString& prompt,
                                 const QString& initial) -> std::optional<QString> {
            Asked.append(caption + "|" + prompt + "|" + initial);
            return Answer;
        };
        // The page is brought to the front and the window shown because the tests send clicks and
        // keys and use item rectangles, which need visible, laid-out widgets.
        Form.findChild<QTabWidget*>("MainPageControl")->setCurrentIndex(SequencePageIndex);
        Form.show();
    }

    template <typename T> T* Find(const char* name) {
        // findChild also searches nested children, so the object name is enough. EXPECT is used
        // because ASSERT works only in functions returning void; callers use the pointer at once,
        // so the name must exist.
        T* found = Form.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString Text(const char* edit) { return Find<QLineEdit>(edit)->text(); }
    // Three patterns P1..P3 whose voltages are all 10, 20 and 30.
    void FillThree() {
        PatternUtil& set = Core.Patterns.Set;
        set.SetVoltageCount(32);
        // Pattern p gets 10 * (p + 1) on all 32 actuators: p = 2, named P3, holds 30. One reading
        // of actuator 0 therefore tells which pattern is applied.
        for (int p = 0; p < 3; ++p) {
            const int index = set.AddPattern();
            set.SetPatternName(index, "P" + std::to_string(p + 1));
            for (int i = 0; i < 32; ++i)
                set.SetVoltage(index, i, 10 * (p + 1));
        }
        // The patterns went straight into the set, past the page's own Add handler, so the list
        // has to be refreshed before a test looks at it.
        Core.Patterns.RefreshPatternList();
    }

    RecordedNotices Notice;
    // Declaration order counts here: Form takes Notice, and Core and Page are both taken from
    // Form, so they must follow it.
    TMainForm Form{Notice, SimulatedSettings(), DemoOptions(), DemoRun};
    MirrorSystem& Core = Form.System();
    SequencePage* Page = Form.findChild<SequencePage*>("SequencePage");
    ScriptedFileDialog Open, Save;
    QStringList Asked;
    // Starts empty, so a test that sets no answer cancels the prompt.
    std::optional<QString> Answer;
};

TEST_F(SequencePageTest, ControlsCarryTheirCaptionsAndStartTexts) {
    // ASSERT ends the test here on a null page, since the next line dereferences it.
    ASSERT_NE(Page, nullptr);
    EXPECT_EQ(Page->parentWidget()->objectName(), "PatternSetupPage");
    const std::pair<const char*, const char*> buttons[] = {
        {"PatternAddButton", "Add"},          {"PatternInsertButton", "Insert"},
        {"PatternDeleteButton", "Delete"},    {"PatternCycleRunButton", "Run"},
        {"PatternCyclePauseButton", "Pause"}, {"PatternCyclingStepButton", "Step"},
        {"PatternCycleStopButton", "Stop"},   {"SequenceLoadFileButton", "Load"},
        {"SequenceSaveFileButton", "Save"},   {"SequencePatternListClearButton", "Clear"},
    };
    for (auto [name, caption] : buttons)
        EXPECT_EQ(Find<QPushButton>(name)->text(), caption) << name;
    const std::pair<const char*, const char*> edits[] = {
        {"PatternNumberBox", "0"},          {"PatternTotalBox", "0"},
        {"PatternCyclingDelayBox", "1000"}, {"PatternSequenceFileNameEdit", ""},
        {"PatternSequenceNameEdit", ""},
    };
    for (auto [name, text] : edits)
        EXPECT_EQ(Text(name), text) << name;
    const std::pair<const char*, const char*> labels[] = {
        {"PatternCyclingDelayLabel", "Delay"},
        {"PatternCyclingDelayUnits", "msec"},
        {"PatternSequenceFileNameLabel", "File Name"},
        {"PatternSequenceNameLabel", "Descriptor"},
    };
    for (auto [name, text] : labels)
        EXPECT_EQ(Find<QLabel>(name)->text(), text) << name;
    // These three have no text to compare; the check inside Find that the name exists is the whole
    // test.
    Find<QListWidget>("PatternListBox");
    Find<QWidget>("PatternNumberUpDn");
    Find<QWidget>("PatternCyclingDelayUpDown");
}

TEST_F(SequencePageTest, FileMenuItemsReachThePage) {
    const std::tuple<const char*, const char*, const char*> items[] = {
        {"LoadVoltagePattern", "&Load Single Pattern", "Ctrl+O"},
        {"SavePattern", "&Save Single Pattern", "Ctrl+S"},
        {"LoadPatternSet1", "L&oad Pattern Sequence", ""},
        {"SavePatternSet1", "S&ave Pattern Sequence", ""},
        {"ClearPatternSet1", "&Clear Pattern Sequence", ""},
    };
    for (auto [name, caption, shortcut] : items) {
        auto* action = Find<QAction>(name);
        EXPECT_TRUE(action->isEnabled()) << name;
        EXPECT_EQ(action->text(), caption);
        EXPECT_EQ(action->shortcut(), QKeySequence(shortcut)) << name;
    }

    // Each item shows its dialog: the single-pattern ones and the set ones. Each is cancelled,
    // which leaves the mirror as it was.
    Core.Groups.SetAllVoltages(40);
    Find<QAction>("LoadVoltagePattern")->trigger();
    ASSERT_EQ(Open.Shows.size(), 1u);
    EXPECT_EQ(Open.Shows[0].Title, "Actuator Pattern Load");
    for (int i = 0; i < Core.Plot.ShapeCount(); ++i)
        EXPECT_EQ(Core.Plot.GetActuatorVoltage(i), 40) << i;
    Find<QAction>("SavePattern")->trigger();
    ASSERT_EQ(Save.Shows.size(), 1u);
    EXPECT_EQ(Save.Shows[0].Title, "Actuator Pattern Save");
    Find<QAction>("LoadPatternSet1")->trigger();
    ASSERT_EQ(Open.Shows.size(), 2u);
    EXPECT_EQ(Open.Shows[1].Title, "Actuator Pattern Set Load");
    // Cancel changes nothing: the page still shows no set.
    EXPECT_EQ(Text("PatternSequenceFileNameEdit"), "");
    for (int i = 0; i < Core.Plot.ShapeCount(); ++i)
        EXPECT_EQ(Core.Plot.GetActuatorVoltage(i), 40) << i;

    // Save Pattern Sequence reads the two edits of the page.
    Find<QLineEdit>("PatternSequenceNameEdit")->setText("");
    Find<QLineEdit>("PatternSequenceFileNameEdit")->setText("ramps");
    Answer = "Ramps";
    Find<QAction>("SavePatternSet1")->trigger();
    EXPECT_EQ(Asked, QStringList{"Pattern Sequence Save|Sequence Descriptor?|ramps"});
    ASSERT_EQ(Save.Shows.size(), 2u);
    EXPECT_EQ(Save.Shows[1].FileName, "ramps");
    EXPECT_EQ(Text("PatternSequenceNameEdit"), "Ramps");

    FillThree();
    Find<QAction>("ClearPatternSet1")->trigger();
    EXPECT_EQ(Find<QListWidget>("PatternListBox")->count(), 0);
    EXPECT_EQ(Text("PatternTotalBox"), "0");
    EXPECT_EQ(Text("PatternSequenceNameEdit"), "");
}

TEST_F(SequencePageTest, TheListFollowsTheSelectionAndTheRunTimerCycles) {
    FillThree();
    auto* list = Find<QListWidget>("PatternListBox");
    ASSERT_EQ(list->count(), 3);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(Text("PatternNumberBox"), "3");
    EXPECT_EQ(Core.Plot.GetActuatorVoltage(0), 30);

    auto* number = Find<QLineEdit>("PatternNumberBox");
    TypeIntoEdit(number, "1");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(Core.Plot.GetActuatorVoltage(0), 10);

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(Text("PatternNumberBox"), "2");
    EXPECT_EQ(Core.Plot.GetActuatorVoltage(0), 20);

    // The down arrow of the number wraps from the last pattern to the first.
    QTest::mouseClick(Find<QToolButton>("PatternNumberUpDnDown"), Qt::LeftButton);
    QTest::mouseClick(Find<QToolButton>("PatternNumberUpDnDown"), Qt::LeftButton);
    EXPECT_EQ(Text("PatternNumberBox"), "1");
    EXPECT_EQ(list->currentRow(), 0);

    auto* delay = Find<QLineEdit>("PatternCyclingDelayBox");
    TypeIntoEdit(delay, "0");
    EXPECT_EQ(delay->text(), "1");

    // The window's run timer drives the cycling; the list follows each tick.
    TypeIntoEdit(delay, "50");
    QTest::mouseClick(Find<QPushButton>("PatternCycleRunButton"), Qt::LeftButton);
    EXPECT_EQ(Find<QStatusBar>("MainStatusBar")->currentMessage(), "Cycling patterns");
    EXPECT_EQ(Find<QLabel>("RunningLabel")->text(), "Running");
    for (const char* expected : {"2", "3", "1"}) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Text("PatternNumberBox") == expected; }, 5000)) << expected;
        EXPECT_EQ(list->currentRow(), QString(expected).toInt() - 1);
    }

    QTest::mouseClick(Find<QPushButton>("PatternCyclePauseButton"), Qt::LeftButton);
    EXPECT_EQ(Find<QLabel>("RunningLabel")->text(), " Paused");
    const QString paused = Text("PatternNumberBox");
    // Paused, the run timer is off, so no tick can come; what was pending is handled first.
    EXPECT_FALSE(Find<QTimer>("RunTimer")->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(Text("PatternNumberBox"), paused);
    QTest::mouseClick(Find<QPushButton>("PatternCyclingStepButton"), Qt::LeftButton);
    EXPECT_EQ(Text("PatternNumberBox"), QString::number(paused.toInt() % 3 + 1));

    QTest::mouseClick(Find<QPushButton>("PatternCycleStopButton"), Qt::LeftButton);
    EXPECT_EQ(Find<QLabel>("RunningLabel")->text(), "Stopped");
    EXPECT_EQ(Text("PatternNumberBox"), "1");
    EXPECT_EQ(Core.Plot.GetActuatorVoltage(0), 0);
    EXPECT_EQ(Find<QStatusBar>("MainStatusBar")->currentMessage(), "Stopping pattern cycling");
}

TEST_F(SequencePageTest, AddAsksForANameAndCancelAddsNothing) {
    // Answer is still empty, so this click is cancelled. The name offered for the first pattern of
    // an empty set is "Pattern 0".
    QTest::mouseClick(Find<QPushButton>("PatternAddButton"), Qt::LeftButton);
    EXPECT_EQ(Asked, QStringList{"Pattern Create|Pattern Name?|Pattern 0"});
    EXPECT_EQ(Find<QListWidget>("PatternListBox")->count(), 0);
    Answer = "First";
    QTest::mouseClick(Find<QPushButton>("PatternAddButton"), Qt::LeftButton);
    EXPECT_EQ(Find<QListWidget>("PatternListBox")->item(0)->text(), "First");
    EXPECT_EQ(Text("PatternTotalBox"), "1");
    // The total cannot be edited into another value.
    auto* total = Find<QLineEdit>("PatternTotalBox");
    // With the text selected, a 7 would replace the 1 in an editable box, so the unchanged text
    // shows that the key was refused.
    total->selectAll();
    QTest::keyClicks(total, "7");
    EXPECT_EQ(total->text(), "1");
}

TEST(PatternDialogsTest, DialogsAreSetUpAsTheirTableSays) {
    const std::filesystem::path folder = "/any/folder";
    struct Case {
        PatternFileUse Use;
        const char* Title;
        const char* Filter;
        bool Overwrite;
    } cases[] = {
        {PatternFileUse::LoadSingle, "Actuator Pattern Load",
         "Pattern Files (*.pat)|*.pat|Voltage Files (*.vlt)|*.VLT", false},
        {PatternFileUse::SaveSingle, "Actuator Pattern Save", "Pattern Files (*.pat)|*.pat", true},
        {PatternFileUse::LoadSet, "Actuator Pattern Set Load", "Pattern Files (*.pat)|*.pat", false},
        {PatternFileUse::SaveSet, "Actuator Pattern Set Save", "Pattern Files (*.pat)|*.pat", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        ScriptedFileDialog dialog;
        dialog.FileName = "kept from the last use";
        ConfigurePatternDialog(dialog, c.Use, folder);
        EXPECT_EQ(dialog.DefaultExt, "PAT");
        EXPECT_EQ(dialog.InitialDir, folder.string());
        EXPECT_EQ(dialog.Title, c.Title);
        EXPECT_EQ(dialog.Filter, c.Filter);
        EXPECT_EQ(dialog.OverwritePrompt, c.Overwrite);
        EXPECT_EQ(dialog.FileName, "kept from the last use");
    }
}

// The bar form alternates captions and masks, and semicolons separate several masks. Each mask is
// listed in lower case, as written and in upper case, without repeats: ActMap*.dat gives three
// forms, *.map only two. A mask already in the caption's parentheses is replaced, and an empty
// string gives no filters.
TEST(QtFileDialogTest, BarFiltersBecomeQtFilters) {
    const std::pair<const char*, QStringList> cases[] = {
        {"Pattern Files (*.pat)|*.pat", {"Pattern Files (*.pat *.PAT)"}},
        {"Pattern Files (*.pat)|*.pat|Voltage Files (*.vlt)|*.VLT",
         {"Pattern Files (*.pat *.PAT)", "Voltage Files (*.vlt *.VLT)"}},
        {"Maps|ActMap*.dat;*.map", {"Maps (actmap*.dat ActMap*.dat ACTMAP*.DAT *.map *.MAP)"}},
        {"", {}},
    };
    for (const auto& [bar, qt] : cases)
        EXPECT_EQ(QtFileDialog::NameFilters(bar), qt) << bar;
}

TEST(QtFileDialogTest, PropertiesReachTheQtDialog) {
    // Declared before both dialogs, so it outlives them.
    QWidget parent;
    QtFileDialog save(QFileDialog::AcceptSave, "SaveDialog", &parent);
    save.Title = "Actuator Pattern Set Save";
    save.InitialDir = QDir::tempPath().toStdString();
    save.DefaultExt = "PAT";
    save.Filter = "Pattern Files (*.pat)|*.pat";
    save.FileName = "ramps";
    save.OverwritePrompt = true;
    // The properties are plain fields; it is Configure that carries them into the Qt dialog, so it
    // has to follow the assignments.
    save.Configure();
    QFileDialog& dialog = save.Dialog();
    EXPECT_EQ(dialog.objectName(), "SaveDialog");
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.windowTitle(), "Actuator Pattern Set Save");
    EXPECT_EQ(dialog.directory().absolutePath(), QDir::tempPath());
    EXPECT_EQ(dialog.defaultSuffix(), "PAT");
    EXPECT_EQ(dialog.nameFilters(), QStringList{"Pattern Files (*.pat *.PAT)"});
    // Qt's option has the opposite sense, so a wanted prompt means the option is off.
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    save.OverwritePrompt = false;
    // A second Configure must also switch the option on again, not just set up a new dialog.
    save.Configure();
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));

    QtFileDialog open(QFileDialog::AcceptOpen, "OpenDialog", &parent);
    // Configured with its fields untouched: the open mode alone must limit the choice to one
    // existing file.
    open.Configure();
    EXPECT_EQ(open.Dialog().acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(open.Dialog().fileMode(), QFileDialog::ExistingFile);
}

} // namespace
