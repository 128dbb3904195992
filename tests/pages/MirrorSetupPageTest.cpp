// Widget tests of the "Mirror Setup" page on the demo devices, controls found by their names.
#include "ui/devices/MirrorSetupPage.h"

#include <QApplication>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolTip>
#include <gtest/gtest.h>

#include "PageRig.h"

namespace {

// The first demo mirror in catalogue order, and the 32-pad rectangular one.
const QStringList Generic20Lines = Lines(
    {"Name     : Generic mirror, 20 channels", "Num Act  : 20", "Act Size :   10.0 mm", "Nom Limit: 100 V"});
// Compared as whole lines, so the padding before the size and the spaces before the colons count
// as well.
const QStringList Rect32Lines = Lines({"Name     : Rectangular-pad mirror, 32 ch, 10 mm square",
                                       "Num Act  : 32", "Act Size :   10.0 mm", "Nom Limit: 200 V"});

// Gives the list row of a file, since rows follow catalogue order. An unknown file is recorded as
// a failure and yields row 0, so the test runs on but cannot pass. It needs a visit first, because
// that is what fills the catalogue.
int LineOf(const std::vector<MirrorListEntry>& catalog, const std::string& file) {
    for (std::size_t i = 0; i < catalog.size(); ++i)
        if (catalog[i].FileName == file)
            return static_cast<int>(i);
    ADD_FAILURE() << file << " not in the catalogue";
    return 0;
}

// One rig per test supplies the mirror page, the driver page, the loaders and the recorders behind
// them, so no choice made in one test reaches another. The memo helpers look their controls up by
// object name and return the text as lines.
class MirrorPage : public ::testing::Test {
protected:
    QWidget& Page() { return *rig.MirrorPage; }
    QStringList TypeMemo() { return rig.MemoLines(Page(), "MirrorTypeMemoBox"); }
    QStringList CurrentMemo() { return rig.MemoLines(Page(), "CurrentMirrorMemoBox"); }

    PageRig rig;
};

TEST_F(MirrorPage, ControlsCarryTheirNamesCaptionsAndHints) {
    EXPECT_EQ(Page().objectName(), "MirrorSetupPageContent");
    EXPECT_EQ(rig.Find<QGroupBox>(Page(), "MirrorTypesGroupBox")->title(), "Available Mirror Types");
    EXPECT_EQ(rig.Find<QLabel>(Page(), "MirrorTypesLabel")->text(), "Mirror Types");
    EXPECT_EQ(rig.Find<QLabel>(Page(), "MirrorParametersLabel")->text(), "Mirror Parameters");
    QListWidget* list = rig.MirrorList();
    EXPECT_EQ(list->toolTip(), "List of known mirror types");
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "No mirrors found");
    auto* typeMemo = rig.Find<QPlainTextEdit>(Page(), "MirrorTypeMemoBox");
    EXPECT_TRUE(typeMemo->isReadOnly());
    EXPECT_EQ(typeMemo->toolTip(), "Shows information about the mirror type highlighted above");
    EXPECT_EQ(rig.Find<QGroupBox>(Page(), "CurrentMirrorGroupBox")->title(), "Current Mirror");
    auto* current = rig.Find<QPlainTextEdit>(Page(), "CurrentMirrorMemoBox");
    EXPECT_TRUE(current->isReadOnly());
    EXPECT_EQ(current->toolTip(), "Shows parameters for currently loaded mirror");
    EXPECT_EQ(current->toPlainText(), "No mirror loaded");
    auto* hint = rig.Find<QLabel>(Page(), "MirrorDblClickLabel");
    EXPECT_EQ(hint->text(), "Double click mirror type to load");
    EXPECT_TRUE(hint->font().bold());
}

// Before the first visit the list holds only its design-time line, which stands for no file.
TEST_F(MirrorPage, TheDesignTimeLineIsNoMirror) {
    // Click, key and double click are all tried on the one line present, and none may produce a
    // preview, a notice or a page change.
    rig.ClickLine(*rig.MirrorList(), 0);
    QTest::keyClick(rig.MirrorList(), Qt::Key_Down);
    rig.DoubleClickLine(*rig.MirrorList(), 0);
    EXPECT_TRUE(rig.Rig.View.Statuses.empty());
    EXPECT_TRUE(rig.Rig.Notice.Entries.empty());
    EXPECT_TRUE(rig.SelectedPages.empty());
    // An empty memo reads back as one empty line rather than as an empty list.
    EXPECT_EQ(TypeMemo(), QStringList{""});
}

TEST_F(MirrorPage, AVisitListsTheCatalogueAndPreviewsLineZero) {
    rig.MirrorPage->RefreshMirrorSetupPage();
    QListWidget* list = rig.MirrorList();
    ASSERT_EQ(list->count(), static_cast<int>(rig.MirrorCatalog.size()));
    ASSERT_GE(list->count(), 10);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->text().toStdString(),
                  rig.MirrorCatalog[static_cast<std::size_t>(i)].DeviceName);
    EXPECT_EQ(rig.MirrorCatalog.front().FileName, "M0_20chan.ini");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->item(0)->isSelected());
    EXPECT_EQ(TypeMemo(), Generic20Lines);
    EXPECT_EQ(rig.Rig.View.Statuses,
              (std::vector<std::pair<StatusKind, std::string>>{
                  {StatusKind::FileScanned, "Scanned Mirror File \"M0_20chan.ini\""}}));
    // The current mirror is the placeholder until a mirror is chosen.
    EXPECT_EQ(CurrentMemo(),
              Lines({"Name     : No Mirror", "Num Act  : 1", "Act Size :   10.0 mm", "Nom Limit: 100 V"}));
    EXPECT_EQ(rig.MirrorPageStripRepaints, 1);
    EXPECT_TRUE(rig.Rig.Notice.Entries.empty());
    // Nothing current changes by looking.
    EXPECT_EQ(rig.Rig.Mirrors->CurrentMirrorFile(), "");
}

// The lists cut long names; hovering a line of either page shows its whole name and its file.
TEST_F(MirrorPage, HoveringALineOfEitherListShowsItsWholeNameAndFile) {
    rig.MirrorPage->RefreshMirrorSetupPage();
    rig.DriverPage->RefreshDriverSetupPage();
    // Sends the tooltip event straight to the viewport, which is where item views handle it, so
    // the test need not wait for the hover delay. The previous tip is dismissed first, and the
    // text is then read back from QToolTip.
    auto hover = [](QListWidget& list, int line) {
        QToolTip::hideText();
        const QPoint at = list.visualItemRect(list.item(line)).center();
        QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &help);
        return QToolTip::text().toStdString();
    };
    // The expected tip is the device name, a line break and the file name. The driver case takes
    // the last catalogue line by its index, since LineOf in this file accepts mirror entries only.
    struct Case {
        QListWidget* List;
        int Line;
        const char* Text;
    } cases[] = {
        {rig.MirrorList(), LineOf(rig.MirrorCatalog, "Rect_32ch_10mm.ini"),
         "Rectangular-pad mirror, 32 ch, 10 mm square\nFile: Rect_32ch_10mm.ini"},
        {rig.DriverList(), static_cast<int>(rig.DriverCatalog.size()) - 1,
         "USB DI driver, 40 channels, 12 bit, 300 V\nFile: USB_DI_40ch_12bit.ini"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hover(*c.List, c.Line), c.Text);
    // The two cases above check exact texts; this pass checks the same pattern for the remaining
    // lines of both lists.
    for (QListWidget* list : {rig.MirrorList(), rig.DriverList()}) {
        for (int i = 0; i < list->count(); ++i)
            EXPECT_TRUE(list->item(i)->toolTip().startsWith(list->item(i)->text() + "\nFile: "))
                << list->item(i)->text().toStdString();
    }
}

TEST_F(MirrorPage, ALeftClickPreviewsTheLineUnderTheMouse) {
    rig.MirrorPage->RefreshMirrorSetupPage();
    const int rect = LineOf(rig.MirrorCatalog, "Rect_32ch_10mm.ini");
    rig.ClickLine(*rig.MirrorList(), rect);
    EXPECT_EQ(TypeMemo(), Rect32Lines);
    EXPECT_EQ(rig.Rig.View.Statuses.back(),
              (std::pair<StatusKind, std::string>{StatusKind::FileScanned,
                                                  "Scanned Mirror File \"Rect_32ch_10mm.ini\""}));

    // Another button, or a release below the last line, previews nothing.
    const std::size_t statuses = rig.Rig.View.Statuses.size();
    rig.ClickLine(*rig.MirrorList(), 0, Qt::RightButton);
    QListWidget* list = rig.MirrorList();
    const QRect last = list->visualItemRect(list->item(list->count() - 1));
    ASSERT_LT(last.bottom() + 5, list->viewport()->height());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 5));
    EXPECT_EQ(rig.Rig.View.Statuses.size(), statuses);
    EXPECT_EQ(TypeMemo(), Rect32Lines);
}

TEST_F(MirrorPage, ListKeysPreviewTheLineTheyReach) {
    rig.MirrorPage->RefreshMirrorSetupPage();
    QListWidget* list = rig.MirrorList();
    const int rect = LineOf(rig.MirrorCatalog, "Rect_32ch_10mm.ini");
    // Starts one line above the target so that a single Down reaches it. This needs a line before
    // the target, which holds because the generic 20-channel mirror comes first.
    list->setCurrentRow(rect - 1);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), rect);
    EXPECT_EQ(TypeMemo(), Rect32Lines);

    // Left and Right move nothing but show the selected line again.
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right}) {
        // Statuses are cleared for each key, so each must produce exactly one preview of its own
        // although the row does not move.
        rig.Rig.View.Statuses.clear();
        QTest::keyClick(list, key);
        EXPECT_EQ(rig.Rig.View.StatusTexts(),
                  std::vector<std::string>{"Scanned Mirror File \"Rect_32ch_10mm.ini\""});
    }
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(TypeMemo(), Generic20Lines);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(rig.Rig.View.StatusTexts().back(),
              "Scanned Mirror File \"" + rig.MirrorCatalog.back().FileName + "\"");

    // Other keys preview nothing.
    rig.Rig.View.Statuses.clear();
    // A letter goes to the list's type-ahead search, which can move the current line; even then no
    // preview may follow. Previews belong to the navigation keys tested above.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_A, Qt::Key_Space, Qt::Key_Tab})
        QTest::keyClick(list, key);
    EXPECT_TRUE(rig.Rig.View.Statuses.empty());
}

TEST_F(MirrorPage, ADoubleClickAppliesTheMirrorAndGoesOnToTheDriverPageWhileNoMapWasRead) {
    rig.MirrorPage->RefreshMirrorSetupPage();
    const int rect = LineOf(rig.MirrorCatalog, "Rect_32ch_10mm.ini");
    rig.DoubleClickLine(*rig.MirrorList(), rect);
    EXPECT_EQ(rig.Rig.Mirrors->CurrentMirrorFile(), "Rect_32ch_10mm.ini");
    EXPECT_EQ(CurrentMemo(), Rect32Lines);
    // The voltage limit follows the mirror's nominal limit, 200 V for this one.
    EXPECT_EQ(rig.Rig.View.LimitText, "200");
    // No driver yet: no map file for R32 and None, so the default map.
    EXPECT_TRUE(rig.Rig.Mirrors->NoMapFileLoadedYet());
    // Page 1 is the driver page. The jump depends on no map file having been read so far, which
    // the check above confirms.
    EXPECT_EQ(rig.SelectedPages, std::vector<int>{1});
    EXPECT_TRUE(rig.Rig.Notice.Entries.empty());
}

TEST_F(MirrorPage, OnceAMapFileWasReadTheWindowStaysOnTheMirrorPage) {
    // The driver has to be in place before the mirror is chosen: the map file name joins both, R32
    // for the mirror and PDI40 for the driver, and with no driver the default map would be used.
    rig.Rig.UseDriver("Parallel_DI_40ch_8bit.ini");
    rig.MirrorPage->RefreshMirrorSetupPage();
    rig.DoubleClickLine(*rig.MirrorList(), LineOf(rig.MirrorCatalog, "Rect_32ch_10mm.ini"));
    EXPECT_EQ(rig.Rig.Mirrors->ActuatorMapText(), (DemoDevices / "ActMapR32-PDI40.dat").string());
    EXPECT_FALSE(rig.Rig.Mirrors->NoMapFileLoadedYet());
    EXPECT_TRUE(rig.SelectedPages.empty());
    // A later mirror without a map file keeps the window here too.
    rig.DoubleClickLine(*rig.MirrorList(), LineOf(rig.MirrorCatalog, "Ring_5ch_15mm.ini"));
    // The default map is in use again, yet the window stays, because what counts is that a map
    // file was read once and not which map is current.
    EXPECT_EQ(rig.Rig.Mirrors->ActuatorMapText(), MirrorLoader::DefaultMapText);
    EXPECT_TRUE(rig.SelectedPages.empty());
}

TEST_F(MirrorPage, ADoubleClickWithNothingSelectedDoesNothing) {
    rig.MirrorPage->RefreshMirrorSetupPage();
    rig.MirrorList()->clearSelection();
    rig.Rig.View.Statuses.clear();
    rig.MirrorPage->OnMirrorDblClick();
    EXPECT_TRUE(rig.Rig.View.Statuses.empty());
    EXPECT_EQ(rig.Rig.Mirrors->CurrentMirrorFile(), "");
    EXPECT_TRUE(rig.SelectedPages.empty());
}

TEST_F(MirrorPage, AVisitStartsAgainAtLineZeroWithTheListFocused) {
    rig.MirrorPage->RefreshMirrorSetupPage();
    QListWidget* list = rig.MirrorList();
    rig.ClickLine(*list, LineOf(rig.MirrorCatalog, "Rect_32ch_10mm.ini"));
    auto* memo = rig.Find<QPlainTextEdit>(Page(), "CurrentMirrorMemoBox");
    Page().activateWindow();
    // A widget gets keyboard focus only in an active window, so where the platform cannot activate
    // one the test is skipped instead of failing.
    if (!QTest::qWaitForWindowActive(&Page()))
        GTEST_SKIP() << "the platform does not activate windows";
    // Focus is parked on another control so that the visit itself has to bring it back to the
    // list.
    memo->setFocus();
    ASSERT_TRUE(memo->hasFocus());
    rig.MirrorPage->RefreshMirrorSetupPage();
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(TypeMemo(), Generic20Lines);
    EXPECT_TRUE(list->hasFocus());
}

// ---- A device folder that changes while the program runs ----

TEST(MirrorPageFolder, EveryVisitRescansAndAMissingFileKeepsThePreview) {
    // Declared before the rig so that the folder outlives the rig that reads from it.
    ScratchFolder folder;
    folder.CopyDemo("M0_No_Mirror.ini");
    folder.CopyDemo("Rect_32ch_10mm.ini");
    PageRig rig({}, folder.Path);
    rig.MirrorPage->RefreshMirrorSetupPage();
    ASSERT_EQ(rig.MirrorList()->count(), 2);

    folder.CopyDemo("Ring_5ch_15mm.ini");
    // The file was added after the first visit, so a count of 3 shows that the folder is scanned
    // again and not served from the earlier catalogue.
    rig.MirrorPage->RefreshMirrorSetupPage();
    ASSERT_EQ(rig.MirrorList()->count(), 3);
    EXPECT_EQ(rig.MirrorCatalog.back().FileName, "Ring_5ch_15mm.ini");

    const int rect = LineOf(rig.MirrorCatalog, "Rect_32ch_10mm.ini");
    rig.ClickLine(*rig.MirrorList(), rect);
    const QStringList shown = rig.MemoLines(*rig.MirrorPage, "MirrorTypeMemoBox");
    ASSERT_EQ(shown, Rect32Lines);
    // Removed without another visit: the list still offers the line, and the click finds out that
    // the file is gone. This shows that a preview reads the file at that moment.
    std::filesystem::remove(folder.Path / "Ring_5ch_15mm.ini");
    // Cleared so that the notice checked next can only come from the click.
    rig.Rig.Notice.Clear();
    rig.ClickLine(*rig.MirrorList(), LineOf(rig.MirrorCatalog, "Ring_5ch_15mm.ini"));
    ASSERT_FALSE(rig.Rig.Notice.Entries.empty());
    EXPECT_EQ(rig.Rig.Notice.Texts().back(), "Could not read mirror info file Ring_5ch_15mm.ini");
    // The failed read leaves the Rect_32ch_10mm.ini preview standing, although the click was on
    // another line.
    EXPECT_EQ(rig.MemoLines(*rig.MirrorPage, "MirrorTypeMemoBox"), shown);
}

TEST(MirrorPageFolder, AnEmptyCatalogueLeavesAnEmptyListThatDoesNothing) {
    ScratchFolder folder;
    PageRig rig({}, folder.Path);
    rig.MirrorPage->RefreshMirrorSetupPage();
    QListWidget* list = rig.MirrorList();
    // The visit removes the design-time line even when it has nothing to put in its place.
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(rig.MemoLines(*rig.MirrorPage, "MirrorTypeMemoBox"), QStringList{""});
    // There is no item to aim at, so the click, the key and the double click go to the bare
    // viewport and the list. Each reaches the page with no line under it and must be ignored
    // without a notice.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(rig.Rig.View.Statuses.empty());
    EXPECT_TRUE(rig.Rig.Notice.Entries.empty());
    EXPECT_TRUE(rig.SelectedPages.empty());
    EXPECT_EQ(rig.Rig.Mirrors->CurrentMirrorFile(), "");
}

} // namespace
