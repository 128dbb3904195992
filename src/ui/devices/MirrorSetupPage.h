// MirrorSetupPage: the "Mirror Setup" page: the mirror catalogue, its preview and the current mirror.
#pragma once

#include "devices/MirrorInfo.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CatalogListEvents;
class MirrorLoader;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;

// Lists the mirror descriptions of the device folder, previews the highlighted one and applies
// one on a double click. Controls carry their component names as object names. The window
// calls RefreshMirrorSetupPage whenever the page is shown and forwards the current-mirror memo
// lines to ShowCurrentMirror.
class MirrorSetupPage : public QWidget {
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
    void ShowCurrentMirror(const std::vector<std::string>& lines);

    // Handlers.
    void RefreshMirrorSetupPage();
    void MirrorTypeItemClick(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MirrorTypeKeyPress(std::uint16_t virtualKey, Qt::KeyboardModifiers shift);
    void OnMirrorDblClick();

private:
    void PreviewMirrorFile(const std::string& fileName);
    // The catalogue entry of a list line; null for a line without one (the design-time line).
    const MirrorListEntry* EntryOf(int line) const;

    MirrorLoader& Mirrors;
    const MirrorInfo& CurrentMirror;
    std::vector<MirrorListEntry>& Catalog;

    QGroupBox* MirrorTypesGroupBox;
    QLabel* MirrorTypesLabel;
    QLabel* MirrorParametersLabel;
    QListWidget* MirrorTypeListBox;
    QPlainTextEdit* MirrorTypeMemoBox;
    QGroupBox* CurrentMirrorGroupBox;
    QPlainTextEdit* CurrentMirrorMemoBox;
    QLabel* MirrorDblClickLabel;
    CatalogListEvents* ListEvents;
};
