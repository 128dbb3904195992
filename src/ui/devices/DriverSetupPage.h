// DriverSetupPage: the "Driver Setup" page: the driver catalogue, its preview and the current driver.
#pragma once

#include "devices/ZOLTdriverInfo.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CatalogListEvents;
class DriverLoader;
class MirrorInfo;
class MirrorLoader;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;

// Lists the driver descriptions of the device folder, previews the highlighted one and chooses
// one on a double click. Controls carry their component names as object names. The window
// calls RefreshDriverSetupPage whenever the page is shown and forwards the current-driver memo
// lines to ShowCurrentDriver.
class DriverSetupPage : public QWidget {
    Q_OBJECT
public:
    // driverInfo is the window's driver description (its folder is the one scanned);
    // currentMirror the window's current mirror, whose limit every visit applies again;
    // catalog the window's driver catalogue, refilled on every visit.
    DriverSetupPage(DriverLoader& drivers, MirrorLoader& mirrors, const ZOLTdriverInfo& driverInfo,
                    const MirrorInfo& currentMirror, std::vector<ZOLTdriverListEntry>& catalog,
                    QWidget* parent = nullptr);

    // Repaints the window's whole header strip.
    std::function<void()> RepaintHeaderStrip;

    // CurrentDriverMemoBox.
    void ShowCurrentDriver(const std::vector<std::string>& lines);

    // Handlers.
    void RefreshDriverSetupPage();
    void DriverTypeItemClick(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void DriverTypeKeyPress(std::uint16_t virtualKey, Qt::KeyboardModifiers shift);
    void OnDriverDblClick();

private:
    void PreviewDriverFile(const std::string& fileName);
    // The catalogue entry of a list line; null for a line without one (the design-time line).
    const ZOLTdriverListEntry* EntryOf(int line) const;

    DriverLoader& Drivers;
    MirrorLoader& Mirrors;
    const ZOLTdriverInfo& DriverInfo;
    const MirrorInfo& CurrentMirror;
    std::vector<ZOLTdriverListEntry>& Catalog;

    QGroupBox* DriverTypesGroupBox;
    QLabel* DriverTypesLabel;
    QLabel* DriverParametersLabel;
    QListWidget* DriverTypeListBox;
    QPlainTextEdit* DriverTypeMemoBox;
    QGroupBox* CurrentDriverGroupBox;
    QPlainTextEdit* CurrentDriverMemoBox;
    QLabel* DriverDblClickLabel;
    CatalogListEvents* ListEvents;
};
