// PageRig: the setup pages and the map box on the demo devices, wired as the main window wires them.
#pragma once

#include "../maps/MapTestRig.h"
#include "ui/devices/ActuatorMapBox.h"
#include "ui/devices/DriverSetupPage.h"
#include "ui/devices/MirrorSetupPage.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Serves as PageRig's default folder and as the source of ScratchFolder's copies. A test that
// writes here would change files that other tests read.
inline const std::filesystem::path DemoDevices = std::filesystem::path(ZOLT_SOURCE_DIR) / "demo" / "devices";

// The main window's part: records through the map rig's view and forwards the memo lines and
// the map text to the widgets.
class PageView final : public DeviceSetupView {
public:
    // Keeps plain references and owns nothing, so the recorder and the three widgets must outlive
    // the view.
    PageView(RecordingView& record, MirrorSetupPage& mirrors, DriverSetupPage& drivers, ActuatorMapBox& map)
        : Record(record), Mirrors(mirrors), Drivers(drivers), Map(map) {}

    void ShowStatus(StatusKind kind, const std::string& text) override { Record.ShowStatus(kind, text); }
    void ShowActuatorMapText(const std::string& text) override {
        Record.ShowActuatorMapText(text);
        Map.ShowActuatorMapText(text);
    }
    void ShowCurrentMirror(const std::vector<std::string>& lines) override {
        Record.ShowCurrentMirror(lines);
        Mirrors.ShowCurrentMirror(lines);
    }
    void ShowCurrentDriver(const std::vector<std::string>& lines) override {
        Record.ShowCurrentDriver(lines);
        Drivers.ShowCurrentDriver(lines);
    }
    void ShowLimitVoltage(const std::string& text) override { Record.ShowLimitVoltage(text); }
    void SetMirrorName(const std::string& name) override { Record.SetMirrorName(name); }
    void SetDriverName(const std::string& name) override { Record.SetDriverName(name); }
    void RepaintHeaderStrip() override { Record.RepaintHeaderStrip(); }
    void RedrawDisplays() override { Record.RedrawDisplays(); }
    void BeginSpeedTestWait(const std::string& text) override { Record.BeginSpeedTestWait(text); }
    bool WaitSpeedTest(int ms) override { return Record.WaitSpeedTest(ms); }
    void EndSpeedTestWait() override { Record.EndSpeedTestWait(); }

private:
    RecordingView& Record;
    MirrorSetupPage& Mirrors;
    DriverSetupPage& Drivers;
    ActuatorMapBox& Map;
};

// Rig is built first with its device objects, then the widgets on top of them, then the view that
// joins both. Tests click on the pages and read the results from the widgets, from Rig.View or
// from the counters below.
struct PageRig {
    explicit PageRig(RigOptions options = {}, const std::filesystem::path& folder = DemoDevices)
        : Rig(options, folder) {
        auto dialog = std::make_unique<ScriptedMapDialog>();
        // Taken before the pointer is moved into MapBox, since the local one is null afterwards.
        // MapBox receives the ownership.
        Dialog = dialog.get();
        MirrorPage = std::make_unique<MirrorSetupPage>(*Rig.Mirrors, *Rig.Mirror, MirrorCatalog);
        DriverPage = std::make_unique<DriverSetupPage>(*Rig.Drivers, *Rig.Mirrors, *Rig.Driver, *Rig.Mirror,
                                                       DriverCatalog);
        MapBox = std::make_unique<ActuatorMapBox>(*Rig.Mirrors, std::move(dialog));
        View = std::make_unique<PageView>(Rig.View, *MirrorPage, *DriverPage, *MapBox);
        // Both device objects get the same view, and it can be set only now because PageView needs
        // the finished widgets.
        Rig.Mirrors->SetView(View.get());
        Rig.Drivers->SetView(View.get());
        // The three callbacks capture this, so the rig must stay at the address where it was
        // built.
        MirrorPage->SelectPage = [this](int page) { SelectedPages.push_back(page); };
        // Counted apart from DriverPage's requests, and apart from those the device objects send
        // through PageView.
        MirrorPage->RepaintHeaderStrip = [this] { ++MirrorPageStripRepaints; };
        DriverPage->RepaintHeaderStrip = [this] { ++DriverPageStripRepaints; };
        // Shown, so that lines have their places under the mouse.
        for (QWidget* w :
             {static_cast<QWidget*>(MirrorPage.get()), static_cast<QWidget*>(DriverPage.get())}) {
            w->resize(640, 480);
            w->show();
        }
        // The placeholders' own messages are not what the tests look at.
        Rig.Notice.Clear();
    }

    // Uses EXPECT_NE because the ASSERT macros need a function returning void. A wrong name
    // therefore fails the test with that name and still returns null.
    template <typename T> T* Find(QWidget& parent, const char* name) {
        T* control = parent.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QListWidget* MirrorList() { return Find<QListWidget>(*MirrorPage, "MirrorTypeListBox"); }
    QListWidget* DriverList() { return Find<QListWidget>(*DriverPage, "DriverTypeListBox"); }
    // An empty memo gives one empty line, not an empty list, so it matches Lines({""}) and not
    // Lines({}).
    QStringList MemoLines(QWidget& parent, const char* name) {
        return Find<QPlainTextEdit>(parent, name)->toPlainText().split(QLatin1Char('\n'));
    }

    // A left click (press and release) on a line of a list.
    static void ClickLine(QListWidget& list, int line, Qt::MouseButton button = Qt::LeftButton) {
        // Item rectangles are in viewport coordinates, so the click must go to the viewport and
        // not to the list itself.
        QTest::mouseClick(list.viewport(), button, {}, list.visualItemRect(list.item(line)).center());
    }
    static void DoubleClickLine(QListWidget& list, int line) {
        // Worked out once, before the first click, so both clicks hit the same point even if the
        // first one changes the list.
        const QPoint at = list.visualItemRect(list.item(line)).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    }

    // Declared first and so destroyed last, after the pages that were given references to its
    // devices.
    MapRig Rig;
    std::vector<MirrorListEntry> MirrorCatalog;
    std::vector<ZOLTdriverListEntry> DriverCatalog;
    ScriptedMapDialog* Dialog = nullptr;
    std::unique_ptr<MirrorSetupPage> MirrorPage;
    std::unique_ptr<DriverSetupPage> DriverPage;
    std::unique_ptr<ActuatorMapBox> MapBox;
    // Declared after the widgets it refers to, so it is destroyed before them.
    std::unique_ptr<PageView> View;
    std::vector<int> SelectedPages;
    int MirrorPageStripRepaints = 0;
    int DriverPageStripRepaints = 0;
};

inline QStringList Lines(std::initializer_list<const char*> lines) {
    QStringList list;
    for (const char* line : lines)
        list << QString::fromUtf8(line);
    return list;
}

// A folder of its own, removed at the end, for tests that change the device folder.
struct ScratchFolder {
    ScratchFolder() {
        // The process id separates test programs running side by side, the counter separates
        // folders within one: process 4711 makes zolt-pages-4711-0, then zolt-pages-4711-1.
        Path = std::filesystem::temp_directory_path() /
               ("zolt-pages-" + std::to_string(::getpid()) + "-" + std::to_string(Count++));
        std::filesystem::create_directories(Path);
    }
    ~ScratchFolder() {
        // The overload with an error code does not throw when removal fails; an exception leaving
        // a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    // Throws if the file is missing from the demo folder or was already copied here.
    void CopyDemo(const char* name) const { std::filesystem::copy_file(DemoDevices / name, Path / name); }

    std::filesystem::path Path;
    // Inline, so all sources that include this header share one counter and cannot get the same
    // number twice.
    static inline int Count = 0;
};
