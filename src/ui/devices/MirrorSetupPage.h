// MirrorSetupPage: the "Mirror Setup" page: the mirror catalogue, its preview and the current mirror.
#pragma once

#include "devices/MirrorInfo.h"
#include "ui/devices/CatalogSetupPage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MirrorLoader;

// Lists the mirror descriptions of the device folder, previews the highlighted one and applies
// one on a double click. The window calls RefreshMirrorSetupPage whenever the page is shown and
// forwards the current-mirror memo lines to ShowCurrentMirror.
class MirrorSetupPage : public CatalogSetupPage {
    Q_OBJECT
public:
    // currentMirror is the window's current mirror (shown on every visit; its folder is the one
    // scanned); catalog is the window's mirror catalogue, refilled on every visit.
    MirrorSetupPage(MirrorLoader& mirrors, const MirrorInfo& currentMirror,
                    std::vector<MirrorListEntry>& catalog, QWidget* parent = nullptr);

    // Makes a page of the window's page control the active page (1: "Driver Setup").
    std::function<void(int page)> SelectPage;
    // Repaints the window's whole header strip.
    std::function<void()> RepaintHeaderStrip;

    // CurrentMirrorMemoBox.
    void ShowCurrentMirror(const std::vector<std::string>& lines) { ShowCurrentLines(lines); }

    // Handlers.
    void RefreshMirrorSetupPage();
    void MirrorTypeItemClick(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
        ItemClick(button, x, y);
    }
    void MirrorTypeKeyPress(std::uint16_t virtualKey, Qt::KeyboardModifiers) { KeyPress(virtualKey); }
    void OnMirrorDblClick();

protected:
    std::optional<std::vector<std::string>> PreviewLines(const std::string& fileName) override;
    void ListDoubleClicked() override { OnMirrorDblClick(); }

private:
    MirrorLoader& Mirrors;
    const MirrorInfo& CurrentMirror;
    std::vector<MirrorListEntry>& Catalog;
};
