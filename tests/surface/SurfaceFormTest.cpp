// Tests of the "Surface" window: it follows the shown voltages, measures them, and opens from the menu.
#include "ui/surface/SurfaceForm.h"

#include "RecordedNotices.h"
#include "devices/MirrorInfo.h"
#include "model/ShapePlacement.h"
#include "model/TActuatorPlot.h"
#include "platform/HardwareSettings.h"
#include "platform/ProfileIni.h"
#include "shaping/ControlGroups.h"
#include "ui/shell/MainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Runs the event loop until ok() holds; false after a limit that only a hang reaches.
bool WaitUntil(const std::function<bool()>& ok) {
    QElapsedTimer timer;
    timer.start();
    while (!ok()) {
        if (timer.elapsed() > 60000)
            return false;
        // Queued events are handled on this thread, so results posted to the window can arrive
        // while the test waits. The short sleep after it keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

class SurfaceFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Mirror.Load("MMDM_19ch_15mm.ini").Ok());
        Plot.SetActuatorCount(19);
        PlaceShapes(Plot, *Mirror.Model, 19);
        Groups.AllocateControlGroups();
        Groups.ResizeActuatorVoltages(19);
        Groups.SetOneToOneGroups();
        Form.Control().SetGridSize(24);
    }
    template <typename T> T* Find(const char* name) {
        T* found = Form.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void ShowVolts(const std::vector<int>& volts) {
        Plot.SetActuatorVoltages(volts);
        Plot.RefreshDisplays();
    }
    bool Showing(const std::vector<int>& volts) { return Form.Shown() && Form.Shown()->Volts == volts; }

    RecordedNotices Notice;
    MirrorInfo Mirror{Notice, ZOLT_SOURCE_DIR "/demo/devices"};
    TActuatorPlot Plot;
    ControlGroups Groups{Mirror, Plot, nullptr};
    // Counts calls of the callback handed to Form, which the apply test expects exactly once.
    int Stops = 0;
    SurfaceForm Form{Mirror, Plot, &Groups, [this] { ++Stops; }};
};

} // namespace

TEST_F(SurfaceFormTest, FollowsTheVoltagesWhileShownAndShowsTheirMeasures) {
    for (const char* name : {"SurfaceMapBox", "SurfaceZernikeChart", "SurfacePVLabel", "SurfaceRMSLabel",
                             "SurfaceStatusLabel", "SurfaceGridSizeBox"})
        EXPECT_NE(Form.findChild<QWidget*>(name), nullptr) << name;
    std::vector<int> volts(19, 0);
    volts[0] = 150;
    ShowVolts(volts);
    // Gives anything the refresh may have queued a chance to run, so the null check after it means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(Form.Shown(), nullptr) << "hidden: nothing is computed";

    Form.show();
    ASSERT_TRUE(WaitUntil([&] { return Showing(volts); }));
    // The statistics are in metres and the labels in micrometres with three decimals: 1.25e-6
    // would read "PV 1.250 µm".
    const SurfaceStatistics& s = Form.Shown()->Statistics;
    EXPECT_GT(s.PeakToValley, 0.0);
    EXPECT_EQ(Find<QLabel>("SurfacePVLabel")->text(),
              QString::fromUtf8("PV %1 \u00b5m").arg(s.PeakToValley * 1e6, 0, 'f', 3));
    EXPECT_EQ(Find<QLabel>("SurfaceRMSLabel")->text(),
              QString::fromUtf8("RMS %1 \u00b5m").arg(s.Rms * 1e6, 0, 'f', 3));
    EXPECT_TRUE(Find<QLabel>("SurfaceStatusLabel")->text().startsWith("Grid 24 x 24"));
    // The centre of the map shows a colour.
    const QImage map = Find<QWidget>("SurfaceMapBox")->grab().toImage();
    // The sample lies a third of the way across and halfway down. Any colour but white passes, so
    // this shows that the map was painted there, not that the deflection is right.
    EXPECT_NE(map.pixelColor(map.width() / 3, map.height() / 2), QColor(Qt::white));

    volts[5] = 200;
    ShowVolts(volts);
    ASSERT_TRUE(WaitUntil([&] { return Showing(volts); }));

    Find<QSpinBox>("SurfaceGridSizeBox")->setValue(32);
    // The voltages have not changed, so the old 24 x 24 result would satisfy Showing alone. The
    // grid size tells the new result apart.
    ASSERT_TRUE(WaitUntil([&] { return Showing(volts) && Form.Shown()->Source->Model->Grid().Size == 32; }));
    EXPECT_TRUE(Find<QLabel>("SurfaceStatusLabel")->text().startsWith("Grid 32 x 32"));
}

TEST_F(SurfaceFormTest, AMirrorThatCannotBeModelledSaysWhy) {
    // Changed before the window is shown, so that its first computation already meets the zero
    // separation.
    Mirror.Model->Separation = 0.0;
    Form.show();
    ASSERT_TRUE(WaitUntil([&] {
        return Find<QLabel>("SurfaceStatusLabel")->text() ==
               "The electrode separation must be a positive length.";
    }));
    EXPECT_EQ(Find<QLabel>("SurfacePVLabel")->text(), "PV -");
}

TEST_F(SurfaceFormTest, FindsVoltagesForAShapeAppliesThemAndSavesThemAsAPattern) {
    Form.show();
    // Waiting for the first surface makes sure that the refusals below come from the missing
    // answer and not from a window that has computed nothing yet.
    ASSERT_TRUE(WaitUntil([&] { return Form.Shown() != nullptr; }));
    EXPECT_FALSE(Find<QPushButton>("SurfaceApplyButton")->isEnabled());
    // SavePatternTo returns the reason as text; an empty string means success.
    EXPECT_EQ(Form.SavePatternTo("unused.pat"), "No voltages have been found for this mirror.");
    Find<QDoubleSpinBox>("SurfaceTarget2")->setValue(-0.5);
    Find<QPushButton>("SurfaceSolveButton")->click();
    // The solve finishes some time after the click. The Apply button becoming enabled is the sign
    // that an answer is there.
    ASSERT_TRUE(WaitUntil([&] { return Find<QPushButton>("SurfaceApplyButton")->isEnabled(); }));
    const auto answer = Form.Control().LatestInverse();
    ASSERT_NE(answer, nullptr);
    // The box takes micrometres while the target is kept in metres, so -0.5 becomes -0.5e-6.
    EXPECT_DOUBLE_EQ(answer->Target.Terms[2], -0.5e-6);
    EXPECT_EQ(answer->LimitVolts, Mirror.LimitVoltage);
    EXPECT_TRUE(Find<QLabel>("SurfaceResidualLabel")->text().startsWith("Residual RMS"));
    EXPECT_LT(answer->Result.ResidualRms, 0.2 * answer->Result.RequestedRms);

    Find<QPushButton>("SurfaceApplyButton")->click();
    EXPECT_EQ(Stops, 1);
    // The plot must hold the new voltages right after the click, before any refresh.
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(Plot.GetActuatorVoltage(i), answer->Result.Volts[static_cast<std::size_t>(i)]) << i;
    // The window follows what was applied at the next repaint of the views.
    Plot.RefreshDisplays();
    ASSERT_TRUE(WaitUntil([&] { return Showing(answer->Result.Volts); }));

    const std::filesystem::path path = std::filesystem::temp_directory_path() / "zolt_surface_test.pat";
    // Removes a file left by an earlier run, so what is loaded below can only come from this save.
    std::filesystem::remove(path);
    EXPECT_EQ(Form.SavePatternTo(QString::fromStdString(path.string())), "");
    const std::optional<ProfileIni> file = ProfileIni::Load(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ReadString("General", "FileType", ""), "Actuator Pattern Set");
    EXPECT_EQ(file->ReadString("General", "PatternSetName", ""), "No Set Name");
    EXPECT_EQ(file->ReadInteger("General", "PatternCount", 0), 1);
    EXPECT_EQ(file->ReadInteger("General", "VoltageCount", 0), 19);
    EXPECT_EQ(file->ReadString("Pattern000", "PatternName", ""), "Surface inverse");
    // The default of -1 can never equal a found voltage, so a missing key fails the comparison.
    // Keys count from zero, which makes Voltage018 the last of 19.
    EXPECT_EQ(file->ReadInteger("Pattern000", "Voltage000", -1), answer->Result.Volts[0]);
    EXPECT_EQ(file->ReadInteger("Pattern000", "Voltage018", -1), answer->Result.Volts[18]);
    std::filesystem::remove(path);
}

TEST_F(SurfaceFormTest, SavesAZernikeTableInThePatternSetLayout) {
    Form.show();
    ASSERT_TRUE(WaitUntil([&] { return Form.Shown() != nullptr; }));
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "zolt_surface_table.pat";
    std::filesystem::remove(path);
    Find<QDoubleSpinBox>("SurfaceTableAmplitudeBox")->setValue(0.25);
    Form.RequestZernikeTableFor(QString::fromStdString(path.string()));
    // The table is also made after the call returns. The label changes once the file is written,
    // so the file must not be read earlier.
    ASSERT_TRUE(WaitUntil(
        [&] { return Find<QLabel>("SurfaceTableLabel")->text().startsWith("Zernike table written"); }));
    const auto table = Form.Control().LatestZernikeTable();
    ASSERT_NE(table, nullptr);
    EXPECT_DOUBLE_EQ(table->Amplitude, 0.25e-6);
    const std::optional<ProfileIni> file = ProfileIni::Load(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ReadString("General", "FileType", ""), "Actuator Pattern Set");
    EXPECT_EQ(file->ReadInteger("General", "PatternCount", 0), 12);
    EXPECT_EQ(file->ReadInteger("General", "VoltageCount", 0), 19);
    EXPECT_EQ(file->ReadString("Pattern000", "PatternName", ""), "X tilt");
    EXPECT_EQ(file->ReadString("Pattern011", "PatternName", ""), "45 sec astig");
    // Takes the first, an early and the last of the twelve patterns, and in each the first, a
    // middle and the last actuator.
    for (int k : {0, 2, 11}) {
        char section[16];
        std::snprintf(section, sizeof section, "Pattern%03d", k);
        for (int i : {0, 7, 18}) {
            char key[16];
            std::snprintf(key, sizeof key, "Voltage%03d", i);
            // A missing key reads as -1, which the lower bound below would also catch.
            const int v = file->ReadInteger(section, key, -1);
            EXPECT_EQ(v, table->Terms[static_cast<std::size_t>(k)].Volts[static_cast<std::size_t>(i)]);
            EXPECT_GE(v, 0);
            EXPECT_LE(v, Mirror.LimitVoltage);
        }
    }
    std::filesystem::remove(path);
}

TEST_F(SurfaceFormTest, ExportsTheGridAsCsvAndTheViewAsPng) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zolt_surface_export";
    std::filesystem::create_directories(folder);
    const QString csv = QString::fromStdString((folder / "s.csv").string());
    const QString png = QString::fromStdString((folder / "s.png").string());
    // Asked before the window was ever shown, so there is no result yet. The folder exists
    // already, which rules it out as the cause.
    EXPECT_EQ(Form.ExportCsvTo(csv), "There is no surface to export yet.");
    for (const char* name : {"SurfaceExportCsvButton", "SurfaceExportPngButton"})
        EXPECT_NE(Form.findChild<QPushButton*>(name), nullptr) << name;

    std::vector<int> volts(19, 0);
    volts[0] = 200;
    ShowVolts(volts);
    Form.show();
    ASSERT_TRUE(WaitUntil([&] { return Showing(volts); }));
    ASSERT_EQ(Form.ExportCsvTo(csv), "");
    std::ifstream in(folder / "s.csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // One header line and 24 grid rows.
    ASSERT_EQ(lines.size(), 25u);
    // Columns are labelled with cell centres. The step is 0.625 mm, so 24 cells span 15 mm and the
    // first centre lies half a step inside the edge: -7.5 + 0.3125 = -7.1875.
    EXPECT_EQ(lines[0].rfind("y \\ x (mm),-7.1875,", 0), 0u) << lines[0];
    // The first row lies across the rim: its ends are outside the aperture.
    EXPECT_EQ(lines[1].rfind("-7.1875,,", 0), 0u) << lines[1];
    // Cells outside the aperture are left empty, so a row whose last cell is outside ends with a
    // comma.
    EXPECT_EQ(lines[1].back(), ',');
    // A row near the middle: its y, then the deflections in micrometres.
    std::vector<double> cells;
    std::stringstream row(lines[13]);
    for (std::string cell; std::getline(row, cell, ',');)
        cells.push_back(std::stod(cell));
    ASSERT_EQ(cells.size(), 25u);
    EXPECT_DOUBLE_EQ(cells[0], 0.3125);
    const SurfaceGrid& g = Form.Shown()->Source->Model->Grid();
    // Cell 0 holds y, so cell 13 is column 12. In the surface array, stored row by row, that is
    // index 12 * 24 + 12 = 300. The tolerance leaves room for rounding in the text.
    EXPECT_NEAR(cells[13], Form.Shown()->Surface[static_cast<std::size_t>(12 * g.Size + 12)] * 1e6, 1e-6);

    ASSERT_EQ(Form.ExportPngTo(png), "");
    const QImage picture(png);
    EXPECT_EQ(picture.size(), Find<QWidget>("SurfaceMapBox")->size());
    // The export does not create a missing parent folder but returns a message with the full path.
    EXPECT_EQ(Form.ExportCsvTo(QString::fromStdString((folder / "missing" / "s.csv").string())),
              QString::fromStdString("Could not write the surface file \"" +
                                     (folder / "missing" / "s.csv").string() + "\"."));
    std::filesystem::remove_all(folder);
}

TEST(SurfaceWindowMenu, TheWindowsMenuOpensTheSurfaceWindow) {
    RecordedNotices notices;
    HardwareSettings settings;
    settings.PortBackend = HardwareSettings::PortKind::Simulated;
    settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
    MirrorSystemOptions options;
    options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
    TMainForm form(notices, settings, options, ZOLT_SOURCE_DIR "/demo/run");
    ASSERT_TRUE(form.StartupError().isEmpty());
    auto* action = form.findChild<QAction*>("WindowsMenuSurface");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Show Surface");
    action->trigger();
    auto* surface = form.findChild<SurfaceForm*>("SurfaceForm");
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(surface->windowTitle(), "Surface");
    surface->close();
    EXPECT_FALSE(surface->isVisible());
    action->trigger();
    EXPECT_EQ(form.findChild<SurfaceForm*>("SurfaceForm"), surface);

    // The waveform is written by the output thread, past the display model; the window follows
    // it while it runs and the displayed voltages once it stops.
    form.System().Drivers.OnDriverDblClick(std::string("Parallel_DI_40ch_8bit.ini"));
    form.System().Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
    TActuatorPlot& plot = form.System().Plot;
    ASSERT_EQ(plot.ShapeCount(), 19);
    const auto displayed = [&] {
        std::vector<int> volts(static_cast<std::size_t>(plot.ShapeCount()));
        for (int i = 0; i < plot.ShapeCount(); ++i)
            volts[static_cast<std::size_t>(i)] = plot.GetActuatorVoltage(i);
        return volts;
    };
    const auto shows = [&](bool same) {
        const auto& frame = surface->Shown();
        return frame && (frame->Volts == displayed()) == same;
    };
    form.findChild<QPushButton*>("WaveRunButton")->click();
    std::set<std::vector<int>> seen; // surfaces of the running wave, not merely its first tick
    EXPECT_TRUE(WaitUntil([&] {
        if (shows(false))
            seen.insert(surface->Shown()->Volts);
        return seen.size() >= 3;
    }));
    form.findChild<QPushButton*>("WaveStopButton")->click();
    EXPECT_TRUE(WaitUntil([&] { return shows(true); }));
}

namespace {

class SurfaceOpticsFormTest : public SurfaceFormTest {
protected:
    void SetUp() override {
        SurfaceFormTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "zolt-surface-form-XXXXXX").string();
        Folder = mkdtemp(pattern.data());
        Form.Control().SetOpticsFile(Folder / "surface.ini");
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }
    std::filesystem::path Folder;
};

TEST_F(SurfaceOpticsFormTest, TheTermsShowAsNumbersAreCopiedAndExportedBesideTheGrid) {
    std::vector<int> volts(19, 0);
    volts[3] = 180;
    volts[9] = 120;
    ShowVolts(volts);
    Form.show();
    ASSERT_TRUE(WaitUntil([&] { return Showing(volts); }));
    auto* table = Find<QTableWidget>("SurfaceZernikeTable");
    ASSERT_EQ(table->rowCount(), 12);
    // Noll numbering: defocus is 4, the 90 degree (cos) astigmatism 6, the 45 degree one 5.
    EXPECT_EQ(table->item(2, 0)->text(), "4");
    EXPECT_EQ(table->item(3, 0)->text(), "6");
    EXPECT_EQ(table->item(4, 0)->text(), "5");
    EXPECT_EQ(table->item(2, 1)->text(), "defocus");
    for (int k : {0, 2, 5})
        EXPECT_EQ(table->item(k, 2)->text(),
                  QString::number(Form.Shown()->Zernike.Terms[static_cast<std::size_t>(k)] * 1e6, 'f', 4));

    Find<QPushButton>("SurfaceCopyTermsButton")->click();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("Noll\tterm\tum RMS\n2\tX tilt\t")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("\n4\tdefocus\t")) << copied.toStdString();

    ASSERT_EQ(Form.ExportCsvTo(QString::fromStdString((Folder / "s.csv").string())), "");
    std::ifstream csv(Folder / "s-zernike.csv");
    std::stringstream csvText;
    csvText << csv.rdbuf();
    EXPECT_EQ(csvText.str().rfind("noll,n,m,term,um_rms\n2,1,1,X tilt,", 0), 0u) << csvText.str();
    EXPECT_NE(csvText.str().find("\n4,2,0,defocus,"), std::string::npos) << csvText.str();
    EXPECT_NE(csvText.str().find("\nquantity,,,,surface\n"), std::string::npos) << csvText.str();
    std::ifstream json(Folder / "s-zernike.json");
    std::stringstream jsonText;
    jsonText << json.rdbuf();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(jsonText.str()));
    ASSERT_TRUE(doc.isObject()) << jsonText.str();
    const QJsonArray terms = doc.object().value("terms").toArray();
    ASSERT_EQ(terms.size(), 12);
    EXPECT_EQ(terms[2].toObject().value("noll").toInt(), 4);
    EXPECT_NEAR(terms[2].toObject().value("rms").toDouble(), Form.Shown()->Zernike.Terms[2] * 1e6, 1e-5);
    EXPECT_NEAR(doc.object().value("pv").toDouble(), Form.Shown()->Statistics.PeakToValley * 1e6, 1e-5);
}

TEST_F(SurfaceOpticsFormTest, ALockedScaleHoldsTheRangeOnScreen) {
    std::vector<int> volts(19, 0);
    volts[0] = 100;
    ShowVolts(volts);
    Form.show();
    ASSERT_TRUE(WaitUntil([&] { return Showing(volts); }));
    auto* low = Find<QDoubleSpinBox>("SurfaceScaleLowBox");
    auto* high = Find<QDoubleSpinBox>("SurfaceScaleHighBox");
    EXPECT_FALSE(low->isEnabled()) << "auto by default";
    const QImage before = Find<QWidget>("SurfaceMapBox")->grab().toImage();
    Find<QCheckBox>("SurfaceLockScaleBox")->setChecked(true);
    EXPECT_TRUE(low->isEnabled());
    const SurfaceStatistics& s = Form.Shown()->Statistics;
    EXPECT_NEAR(high->value() - low->value(), s.PeakToValley * 1e6, 0.1 * s.PeakToValley * 1e6);
    EXPECT_EQ(Find<QWidget>("SurfaceMapBox")->grab().toImage(), before) << "locking keeps the picture";

    // Twice the voltage: four times the deflection, so the locked colours saturate where auto ones do not.
    volts[0] = 200;
    ShowVolts(volts);
    ASSERT_TRUE(WaitUntil([&] { return Showing(volts); }));
    const QImage locked = Find<QWidget>("SurfaceMapBox")->grab().toImage();
    Find<QCheckBox>("SurfaceLockScaleBox")->setChecked(false);
    const QImage automatic = Find<QWidget>("SurfaceMapBox")->grab().toImage();
    EXPECT_NE(locked, automatic);
}

TEST_F(SurfaceOpticsFormTest, APushShapeOffersTheBiasAndThePreviewShowsTheProposal) {
    Form.show();
    ASSERT_TRUE(WaitUntil([&] { return Form.Shown() != nullptr; }));
    Find<QDoubleSpinBox>("SurfaceTarget2")->setValue(0.5);
    Find<QPushButton>("SurfaceSolveButton")->click();
    ASSERT_TRUE(WaitUntil([&] { return Find<QPushButton>("SurfaceApplyButton")->isEnabled(); }));
    const auto first = Form.Control().LatestInverse();
    ASSERT_TRUE(first->Result.NeedsPush);
    EXPECT_TRUE(Find<QPushButton>("SurfaceBiasButton")->isEnabled());
    EXPECT_TRUE(Find<QLabel>("SurfaceResidualLabel")->text().contains("needs the sheet pushed"));
    EXPECT_EQ(Find<QLabel>("SurfacePreviewLabel")->text().left(30),
              QString::fromUtf8("Predicted surface: PV %1 \u00b5m")
                  .arg(first->Predicted.Statistics.PeakToValley * 1e6, 0, 'f', 3)
                  .left(30));
    const QImage mirror = Find<QWidget>("SurfaceMapBox")->grab().toImage();
    Find<QCheckBox>("SurfacePreviewBox")->setChecked(true);
    EXPECT_NE(Find<QWidget>("SurfaceMapBox")->grab().toImage(), mirror)
        << "the flat mirror against the proposal";
    EXPECT_EQ(Stops, 0) << "nothing applied";

    Find<QPushButton>("SurfaceBiasButton")->click();
    ASSERT_TRUE(WaitUntil([&] {
        const auto answer = Form.Control().LatestInverse();
        return answer != first && answer && !Form.Control().Work().InverseBusy();
    }));
    const auto biased = Form.Control().LatestInverse();
    EXPECT_EQ(biased->Request.Base, first->Result.Bias);
    EXPECT_LT(biased->Result.ResidualRms, 0.5 * first->Result.ResidualRms);
    // The worker's answer reaches the label through the GUI thread's event queue.
    EXPECT_TRUE(
        WaitUntil([&] { return Find<QLabel>("SurfaceResidualLabel")->text().contains("from the bias of"); }));
}

TEST_F(SurfaceOpticsFormTest, PupilAndWavefrontAreUsedAndRememberedPerMirror) {
    std::vector<int> volts(19, 150);
    ShowVolts(volts);
    Form.show();
    ASSERT_TRUE(WaitUntil([&] { return Showing(volts); }));
    const double wholePv = Form.Shown()->Statistics.PeakToValley;
    Find<QDoubleSpinBox>("SurfacePupilDiameterBox")->setValue(9.0);
    Find<QComboBox>("SurfaceQuantityBox")->setCurrentIndex(1);
    ASSERT_TRUE(WaitUntil([&] {
        return Showing(volts) && Form.Shown()->Figures.Optics.Wavefront &&
               std::abs(Form.Shown()->Figures.Optics.Pupil.Fraction - 9.0 / 15.0) < 1e-6;
    }));
    const double pupilPv = Form.Shown()->Statistics.PeakToValley;
    EXPECT_LT(pupilPv, 2.0 * wholePv * 0.9) << "the wavefront over the inner pupil";
    EXPECT_EQ(Find<QLabel>("SurfacePVLabel")->text(),
              QString::fromUtf8("PV %1 \u00b5m").arg(pupilPv * 1e6, 0, 'f', 3));
    EXPECT_TRUE(
        Find<QTableWidget>("SurfaceZernikeTable")->horizontalHeaderItem(2)->text().contains("wavefront"));

    // Another window on the same settings file starts with them.
    const SurfaceOpticsChoice stored = LoadSurfaceOptics(Folder / "surface.ini", Mirror.DeviceName);
    EXPECT_DOUBLE_EQ(stored.PupilDiameterMm, 9.0);
    EXPECT_TRUE(stored.Wavefront);
    SurfaceForm again{Mirror, Plot, &Groups, [] {}};
    again.Control().SetOpticsFile(Folder / "surface.ini");
    again.Control().SetGridSize(24);
    again.show();
    auto* diameter = again.findChild<QDoubleSpinBox*>("SurfacePupilDiameterBox");
    ASSERT_TRUE(WaitUntil([&] { return again.Shown() != nullptr && diameter->value() == 9.0; }));
    EXPECT_EQ(again.findChild<QComboBox*>("SurfaceQuantityBox")->currentIndex(), 1);

    // A pupil that does not fit is refused, and the whole aperture is used.
    Find<QDoubleSpinBox>("SurfacePupilXBox")->setValue(5.0);
    ASSERT_TRUE(WaitUntil([&] {
        return Find<QLabel>("SurfaceOpticsLabel")->text().startsWith("The pupil must lie");
    })) << Find<QLabel>("SurfaceOpticsLabel")->text().toStdString();
}

TEST_F(SurfaceOpticsFormTest, ThePsfComesWithItsStrehlRatioAndTheRangeIsWatched) {
    std::vector<int> volts(19, Mirror.LimitVoltage);
    ShowVolts(volts);
    Form.show();
    Find<QCheckBox>("SurfaceShowPsfBox")->setChecked(true);
    ASSERT_TRUE(WaitUntil([&] { return Showing(volts) && Form.Shown()->Figures.Psf != nullptr; }));
    const PsfImage& psf = *Form.Shown()->Figures.Psf;
    EXPECT_TRUE(Find<QLabel>("SurfaceStrehlLabel")
                    ->text()
                    .startsWith(QString::fromUtf8("Strehl %1, Mar\u00e9chal").arg(psf.Strehl, 0, 'f', 3)));
    EXPECT_TRUE(Find<QLabel>("SurfaceStrehlLabel")->text().endsWith("at 633 nm"));
    const QImage picture = Find<QWidget>("SurfacePsfView")->grab().toImage();
    EXPECT_NE(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::white));
    // Every actuator at the limit bends the sheet beyond the linear model's range.
    ASSERT_TRUE(Form.Shown()->Figures.OutOfRange);
    EXPECT_EQ(Find<QLabel>("SurfaceRangeLabel")->text(),
              QString::fromStdString(Form.Shown()->Figures.RangeWarning));
    ShowVolts(std::vector<int>(19, 0));
    ASSERT_TRUE(WaitUntil([&] { return Showing(std::vector<int>(19, 0)); }));
    EXPECT_EQ(Find<QLabel>("SurfaceRangeLabel")->text(), "");
}

} // namespace
