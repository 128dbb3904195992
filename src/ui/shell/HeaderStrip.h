// HeaderStrip: the system diagram at the top of the main window, its boxes and what they show.
#pragma once

#include "ui/shell/HeaderBox.h"

class MirrorSystem;

// The background with the device names and four clickable boxes: the output source, the
// mapping, the driver and the mirror. The boxes of the page on show are highlighted; the driver
// turns red while its output is failing. Until a system is attached the defaults are drawn.
class HeaderStrip final : public HeaderBox {
    Q_OBJECT
public:
    explicit HeaderStrip(QWidget* parent);

    // The system whose names and run mode the strip shows (borrowed; null: the defaults).
    void Attach(const MirrorSystem* system);
    void SetActivePage(int index);
    void SetOutputFailing(bool failing);
    // The device names changed: repaint them and put them whole into the hint.
    void ShowNames();
    void RepaintGenerator();
    void RepaintAll();

signals:
    // A box asked for its page (mapping, driver, mirror).
    void PageRequested(int index);
    void GeneratorClicked();
    void MirrorDoubleClicked();

private:
    const MirrorSystem* System = nullptr;
    int ActivePage = 0;
    bool OutputFailing = false;
    HeaderBox* GeneratorPaintBox = nullptr;
    HeaderBox* MappingPaintBox = nullptr;
    HeaderBox* DriverPaintBox = nullptr;
    HeaderBox* MirrorPaintBox = nullptr;
};
