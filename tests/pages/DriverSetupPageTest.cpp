// Widget tests of the "Driver Setup" page on the demo devices and the simulated drivers.
#include "ui/devices/DriverSetupPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <cmath>

#include "PageRig.h"

namespace {

const QStringList NoDriverLines = Lines(
    {"Name : No Driver", "Intfc: Unknown Driver Type", "Num Chans: 0", "Max Volts: 300 V", "Max Code: 0"});
// Both the type memo and the current driver memo are compared with these lines, so the two share
// one format. Max Code is the largest 8-bit value, 255.
const QStringList ParallelDI40Lines =
    Lines({"Name : Parallel DI driver, 40 channels, 8 bit, 250 V", "Intfc: Parallel, DI", "Num Chans: 40",
           "Max Volts: 250 V", "Max Code: 255"});

// The catalogue index doubles as the list row, which the visit test checks line by line. A missing
// file marks the test as failed but still returns 0, because a fatal assertion cannot be used in a
// function that returns a value. The template accepts any entry type with a FileName.
template <typename Entry> int LineOf(const std::vector<Entry>& catalog, const std::string& file) {
    for (std::size_t i = 0; i < catalog.size(); ++i)
        if (catalog[i].FileName == file)
            return static_cast<int>(i);
    ADD_FAILURE() << file << " not in the catalogue";
    return 0;
}

class DriverPage : public ::testing::Test {
protected:
    QWidget& Page() { return *rig.DriverPage; }
    QStringList TypeMemo() { return rig.MemoLines(Page(), "DriverTypeMemoBox"); }
    QStringList CurrentMemo() { return rig.MemoLines(Page(), "CurrentDriverMemoBox"); }

    PageRig rig{{.StartThread = true}};
};

TEST_F(DriverPage, ControlsCarryTheirNamesCaptionsAndHints) {
    EXPECT_EQ(Page().objectName(), "DriverSetupPageContent");
    EXPECT_EQ(rig.Find<QGroupBox>(Page(), "DriverTypesGroupBox")->title(), "Available Driver Types");
    EXPECT_EQ(rig.Find<QLabel>(Page(), "DriverTypesLabel")->text(), "Driver Types");
    EXPECT_EQ(rig.Find<QLabel>(Page(), "DriverParametersLabel")->text(), "Driver Parameters");
    QListWidget* list = rig.DriverList();
    EXPECT_EQ(list->toolTip(), "List of known driver types");
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "No drivers found");
    auto* typeMemo = rig.Find<QPlainTextEdit>(Page(), "DriverTypeMemoBox");
    // The type memo accepts typing, unlike the current driver memo below and unlike the type memo
    // on the mirror page.
    EXPECT_FALSE(typeMemo->isReadOnly());
    EXPECT_EQ(typeMemo->toolTip(), "Shows information about the driver type highlighted above");
    EXPECT_EQ(typeMemo->toPlainText(), "No drivers found");
    EXPECT_EQ(rig.Find<QGroupBox>(Page(), "CurrentDriverGroupBox")->title(), "Current Driver");
    auto* current = rig.Find<QPlainTextEdit>(Page(), "CurrentDriverMemoBox");
    EXPECT_TRUE(current->isReadOnly());
    EXPECT_EQ(current->toolTip(), "Shows parameters for currently loaded driver");
    EXPECT_EQ(current->toPlainText(), "No driver loaded");
    auto* hint = rig.Find<QLabel>(Page(), "DriverDblClickLabel");
    EXPECT_EQ(hint->text(), "Double click driver type to load");
    EXPECT_TRUE(hint->font().bold());
}

TEST_F(DriverPage, AVisitListsTheCataloguePreviewsLineZeroAndAppliesTheLimitAgain) {
    rig.Rig.Mirror->LimitVoltage = 180;
    rig.DriverPage->RefreshDriverSetupPage();
    QListWidget* list = rig.DriverList();
    ASSERT_EQ(list->count(), static_cast<int>(rig.DriverCatalog.size()));
    ASSERT_GE(list->count(), 6);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->text().toStdString(),
                  rig.DriverCatalog[static_cast<std::size_t>(i)].DeviceName);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(rig.DriverCatalog.front().FileName, "No_Driver.ini");
    EXPECT_EQ(TypeMemo(), NoDriverLines);
    EXPECT_EQ(rig.Rig.View.Statuses,
              (std::vector<std::pair<StatusKind, std::string>>{
                  {StatusKind::FileScanned, "Scanned Driver File \"No_Driver.ini\""}}));
    EXPECT_EQ(rig.Rig.View.LimitText, "180");
    EXPECT_EQ(rig.DriverPageStripRepaints, 1);
    // The current driver memo changes only when a driver is chosen.
    EXPECT_EQ(CurrentMemo(), QStringList{"No driver loaded"});
    EXPECT_EQ(rig.Rig.Output->Driver().DeviceName, "No Driver");
}

TEST_F(DriverPage, ClicksAndListKeysPreviewWithoutChoosing) {
    rig.DriverPage->RefreshDriverSetupPage();
    QListWidget* list = rig.DriverList();
    const int di40 = LineOf(rig.DriverCatalog, "Parallel_DI_40ch_8bit.ini");
    rig.ClickLine(*list, di40);
    EXPECT_EQ(TypeMemo(), ParallelDI40Lines);
    EXPECT_EQ(rig.Rig.View.StatusTexts().back(), "Scanned Driver File \"Parallel_DI_40ch_8bit.ini\"");
    QTest::keyClick(list, Qt::Key_Down);
    // The expected name is taken from the entry after di40, so that driver must not be the last in
    // the catalogue.
    EXPECT_EQ(rig.Rig.View.StatusTexts().back(),
              "Scanned Driver File \"" + rig.DriverCatalog[static_cast<std::size_t>(di40 + 1)].FileName +
                  "\"");
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(TypeMemo(), ParallelDI40Lines);
    rig.ClickLine(*list, 0, Qt::MiddleButton);
    EXPECT_EQ(TypeMemo(), ParallelDI40Lines);
    EXPECT_EQ(rig.Rig.Driver->DeviceName, "No Driver");
    EXPECT_EQ(CurrentMemo(), QStringList{"No driver loaded"});
}

// The usual first configuration: a mirror, the page switch, then a driver.
TEST_F(DriverPage, AMirrorThenADriver) {
    rig.MirrorPage->RefreshMirrorSetupPage();
    rig.DoubleClickLine(*rig.MirrorList(), LineOf(rig.MirrorCatalog, "Rect_32ch_10mm.ini"));
    ASSERT_EQ(rig.SelectedPages, std::vector<int>{1});
    rig.DriverPage->RefreshDriverSetupPage();
    rig.Rig.View.Statuses.clear();

    rig.DoubleClickLine(*rig.DriverList(), LineOf(rig.DriverCatalog, "Parallel_DI_40ch_8bit.ini"));
    const std::string map = (DemoDevices / "ActMapR32-PDI40.dat").string();
    const std::vector<std::string> loads = {"Loading driver file 'Parallel_DI_40ch_8bit.ini'",
                                            "Loading actuator map '" + map + "'", "Calculating access speed",
                                            "Loading mirror file 'Rect_32ch_10mm.ini'",
                                            "Loading actuator map '" + map + "'"};
    std::vector<std::string> shown; // without the previews of the clicks
    for (const auto& [kind, text] : rig.Rig.View.Statuses)
        if (kind == StatusKind::Information)
            shown.push_back(text);
    EXPECT_EQ(shown, loads);
    EXPECT_TRUE(rig.Rig.Notice.Entries.empty()) << rig.Rig.Notice.Texts().front();
    EXPECT_EQ(CurrentMemo(), ParallelDI40Lines);
    EXPECT_EQ(rig.Rig.View.DriverName, "Parallel DI driver, 40 channels, 8 bit, 250 V");
    EXPECT_EQ(rig.Rig.Output->Driver().DeviceName, "Parallel DI driver, 40 channels, 8 bit, 250 V");
    EXPECT_EQ(rig.Rig.Output->GetRequestedMode(), OutputMode::Idle);
    EXPECT_EQ(rig.Find<QLineEdit>(*rig.MapBox, "CurrentActuatorMapEditBox")->text().toStdString(), map);
    EXPECT_EQ(rig.MemoLines(*rig.MirrorPage, "CurrentMirrorMemoBox")[0],
              "Name     : Rectangular-pad mirror, 32 ch, 10 mm square");
}

// The write rate the choice measured shows below the current driver, in channel writes per second.
TEST_F(DriverPage, TheMeasuredWriteRateShowsBelowTheCurrentDriver) {
    auto* rate = rig.Find<QLabel>(Page(), "DriverWriteRateLabel");
    EXPECT_EQ(rate->text(), "Write rate: not measured yet");
    rig.DriverPage->RefreshDriverSetupPage();
    rig.DoubleClickLine(*rig.DriverList(), LineOf(rig.DriverCatalog, "USB_DI_20ch_8bit.ini"));
    // The label shows a whole number, so the measured rate is rounded in the same way before the
    // texts are compared.
    const long measured = std::lround(rig.Rig.Output->GetWriteRate());
    EXPECT_GT(measured, 0);
    EXPECT_EQ(rate->text().toStdString(),
              "Write rate: " + std::to_string(measured) + " channel writes per second");
}

TEST_F(DriverPage, ADriverBeforeAnyRealMirrorBringsTheGenericMirror) {
    rig.DriverPage->RefreshDriverSetupPage();
    rig.DoubleClickLine(*rig.DriverList(), LineOf(rig.DriverCatalog, "Parallel_DI_40ch_8bit.ini"));
    // With no mirror chosen before, the 40-channel driver brings the generic mirror of the same
    // size, and the mirror page's memo follows although that page was never visited.
    EXPECT_EQ(rig.Rig.Mirrors->CurrentMirrorFile(), "M0_40chan.ini");
    EXPECT_EQ(CurrentMemo(), ParallelDI40Lines);
    EXPECT_EQ(rig.MemoLines(*rig.MirrorPage, "CurrentMirrorMemoBox"),
              Lines({"Name     : Generic mirror, 40 channels", "Num Act  : 40", "Act Size :   10.0 mm",
                     "Nom Limit: 100 V"}));
    EXPECT_TRUE(rig.Rig.Notice.Entries.empty()) << rig.Rig.Notice.Texts().front();
}

TEST_F(DriverPage, NothingSelectedAndNoMirrorYetDoesNothing) {
    rig.DriverPage->RefreshDriverSetupPage();
    rig.DriverList()->clearSelection();
    rig.Rig.View.Statuses.clear();
    rig.DriverPage->OnDriverDblClick();
    EXPECT_TRUE(rig.Rig.View.Statuses.empty());
    EXPECT_EQ(CurrentMemo(), QStringList{"No driver loaded"});
}

TEST_F(DriverPage, NothingSelectedAppliesTheCurrentMirrorAgain) {
    rig.MirrorPage->RefreshMirrorSetupPage();
    rig.DoubleClickLine(*rig.MirrorList(), LineOf(rig.MirrorCatalog, "Ring_5ch_15mm.ini"));
    rig.DriverPage->RefreshDriverSetupPage();
    rig.DriverList()->clearSelection();
    rig.Rig.View.Statuses.clear();
    // With a mirror chosen, the same call reloads that mirror and its map but no driver, so the
    // current driver memo keeps its initial text.
    rig.DriverPage->OnDriverDblClick();
    EXPECT_EQ(rig.Rig.View.StatusTexts(), (std::vector<std::string>{"Loading mirror file 'Ring_5ch_15mm.ini'",
                                                                    "Loading default actuator map"}));
    EXPECT_EQ(CurrentMemo(), QStringList{"No driver loaded"});
}

} // namespace
