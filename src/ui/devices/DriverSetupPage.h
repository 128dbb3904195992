// DriverSetupPage: the "Driver Setup" page: the driver catalogue, its preview, the current driver
// and its measured write rate.
#pragma once

#include "devices/ZOLTdriverInfo.h"
#include "ui/devices/CatalogSetupPage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DriverLoader;
class MirrorInfo;
class MirrorLoader;
class QLabel;

// Lists the driver descriptions of the device folder, previews the highlighted one and chooses
// one on a double click. The window calls RefreshDriverSetupPage whenever the page is shown and
// forwards the current-driver memo lines to ShowCurrentDriver. Below the current driver,
// DriverWriteRateLabel shows the write rate the last driver choice measured.
class DriverSetupPage : public CatalogSetupPage {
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
    void ShowCurrentDriver(const std::vector<std::string>& lines) { ShowCurrentLines(lines); }

    // Handlers.
    void RefreshDriverSetupPage();
    void DriverTypeItemClick(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
        ItemClick(button, x, y);
    }
    void DriverTypeKeyPress(std::uint16_t virtualKey, Qt::KeyboardModifiers) { KeyPress(virtualKey); }
    void OnDriverDblClick();

protected:
    std::optional<std::vector<std::string>> PreviewLines(const std::string& fileName) override;
    void ListDoubleClicked() override { OnDriverDblClick(); }

private:
    DriverLoader& Drivers;
    MirrorLoader& Mirrors;
    const ZOLTdriverInfo& DriverInfo;
    const MirrorInfo& CurrentMirror;
    std::vector<ZOLTdriverListEntry>& Catalog;
    QLabel* DriverWriteRateLabel;
};
