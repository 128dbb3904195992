// Widget tests of the "Current Actuator Map" box and the map file dialog.
#include "ui/devices/ActuatorMapBox.h"
#include "ui/devices/FileActuatorMapDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "PageRig.h"

namespace {

// Exercises the map box through its real controls, with a scripted dialog in place of the file
// dialog, and then the real file dialog on its own. A click on the load button asks the dialog for
// a path, the mirror loader reads it, and the edit box, status messages and notices show the
// outcome. The box tests share one rig per test, whose Dialog->Answer must be set before the
// click. The dialog tests need no rig and answer the modal window from a timer.
class MapBox : public ::testing::Test {
protected:
    QLineEdit* MapEdit() { return rig.Find<QLineEdit>(*rig.MapBox, "CurrentActuatorMapEditBox"); }
    void ClickLoad() {
        QTest::mouseClick(rig.Find<QPushButton>(*rig.MapBox, "LoadActuatorMapButton"), Qt::LeftButton);
    }

    PageRig rig;
};

TEST_F(MapBox, ControlsCarryTheirNamesAndCaptions) {
    EXPECT_EQ(rig.MapBox->objectName(), "ActuatorMapGroupBox");
    EXPECT_EQ(rig.MapBox->title(), "Current Actuator Map");
    EXPECT_EQ(MapEdit()->text(), "No actuator map loaded");
    EXPECT_EQ(rig.Find<QPushButton>(*rig.MapBox, "LoadActuatorMapButton")->text(), "Load Map");
}

TEST_F(MapBox, LoadMapReadsTheChosenFileIntoTheDeviceFolderDialog) {
    rig.Rig.UseDriver("Parallel_DI_40ch_8bit.ini");
    rig.Rig.Mirrors->LoadMirrorFile("Ring_5ch_15mm.ini");
    // Fatal, because the test proves a change: the default mapping must be in place before a
    // chosen file can be seen to replace it.
    ASSERT_EQ(MapEdit()->text(), "1:1 mapping, no file loaded");
    const std::filesystem::path file = DemoDevices / "ActMapR32-PDI40.dat";
    rig.Dialog->Answer = file;
    rig.Rig.View.Statuses.clear();
    ClickLoad();
    EXPECT_EQ(rig.Dialog->Runs, 1);
    EXPECT_EQ(rig.Dialog->Folder, DemoDevices);
    EXPECT_EQ(rig.Dialog->Filter, "Actuator map files (ActMap*.dat)");
    EXPECT_EQ(rig.Dialog->Mask, "ActMap*.dat");
    EXPECT_EQ(MapEdit()->text().toStdString(), file.string());
    EXPECT_EQ(rig.Rig.View.StatusTexts(),
              std::vector<std::string>{"Loading actuator map '" + file.string() + "'"});
    EXPECT_FALSE(rig.Rig.Mirrors->NoMapFileLoadedYet());
}

TEST_F(MapBox, ACancelOrAMissingFileChangesNothing) {
    rig.Rig.Mirrors->LoadMirrorFile("Ring_5ch_15mm.ini");
    const QString before = MapEdit()->text();
    // No Answer has been set, so the scripted dialog returns no path, as a cancel would.
    ClickLoad();
    EXPECT_EQ(rig.Dialog->Runs, 1);
    EXPECT_EQ(MapEdit()->text(), before);

    const std::filesystem::path missing = DemoDevices / "ActMapNowhere.dat";
    rig.Dialog->Answer = missing;
    ClickLoad();
    EXPECT_EQ(MapEdit()->text(), before);
    EXPECT_EQ(rig.Rig.Notice.Texts(),
              std::vector<std::string>{"Actuator Map \"" + missing.string() + "\" not found"});
    // A failed load does not count as a map file read, so the loader's state stays as it was along
    // with the text.
    EXPECT_TRUE(rig.Rig.Mirrors->NoMapFileLoadedYet());
}

// The real dialog, answered from inside its own event loop.
std::optional<std::filesystem::path> RunFileDialog(const std::function<void(QFileDialog&)>& answer,
                                                   QStringList* filters, QString* folder) {
    // Scheduled before the dialog opens, because the modal call below blocks until it closes. The
    // zero timer fires inside the dialog's own event loop, while this function is still on the
    // stack, so the captured references remain valid.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        *filters = dialog->nameFilters();
        *folder = dialog->directory().absolutePath();
        // The callback has to close the dialog by accepting or rejecting it, or the modal call
        // would not return.
        answer(*dialog);
    });
    FileActuatorMapDialog chooser;
    return chooser.ChooseActuatorMap(DemoDevices, MirrorLoader::MapFilterText, MirrorLoader::MapFilterMask);
}

TEST(FileMapDialog, OpensInTheFolderWithTheOneFilter) {
    QStringList filters;
    QString folder;
    EXPECT_EQ(RunFileDialog([](QFileDialog& d) { d.reject(); }, &filters, &folder), std::nullopt);
    EXPECT_EQ(filters, QStringList{"Actuator map files (ActMap*.dat)"});
    EXPECT_EQ(folder, QDir(QString::fromStdString(DemoDevices.string())).absolutePath());

    const QString file = QString::fromStdString((DemoDevices / "ActMapR32-PDI40.dat").string());
    const auto chosen = RunFileDialog(
        [&](QFileDialog& d) {
            d.selectFile(file);
            // QFileDialog makes accept protected while QDialog has it public. The call through the
            // base is still virtual, so the file dialog's own version runs.
            static_cast<QDialog&>(d).accept();
        },
        &filters, &folder);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QString::fromStdString(chosen->string()), file);
}

TEST(FileMapDialog, NameFilterAddsTheMaskOnlyWhenMissing) {
    EXPECT_EQ(FileActuatorMapDialog::NameFilter("Actuator map files (ActMap*.dat)", "ActMap*.dat"),
              "Actuator map files (ActMap*.dat)");
    // A name without the mask gets it appended in parentheses, the form in which Qt reads patterns
    // from a filter.
    EXPECT_EQ(FileActuatorMapDialog::NameFilter("Maps", "ActMap*.dat"), "Maps (ActMap*.dat)");
}

} // namespace
