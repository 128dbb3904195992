// HeaderStrip: the boxes at their places over the background and their painting.
#include "ui/shell/HeaderStrip.h"

#include "app/MirrorSystem.h"
#include "model/TColor.h"
#include "output/UsbFailureReport.h"
#include "painting/PlotPainter.h"
#include "ui/MainPages.h"

#include <QPainter>

namespace {

constexpr const char* DriverPaintBoxHint = "Display driver setup controls";

} // namespace

HeaderStrip::HeaderStrip(QWidget* parent) : HeaderBox("BgndPaintBox", QString(), parent) {
    setFixedSize(425, 129);
    QFont stripFont = font();
    stripFont.setPixelSize(HeaderPaint::FontPixels);
    setFont(stripFont);
    Paint = [this](QPainter& p) {
        HeaderPaint::Background(p, size(),
                                QString::fromStdString(System ? System->DriverName : "Mirror Driver"),
                                QString::fromStdString(System ? System->MirrorName : "Deformable Mirror"));
    };
    GeneratorPaintBox = new HeaderBox("GeneratorPaintBox", "Output voltage generator", this);
    GeneratorPaintBox->setGeometry(16, 40, 80, 33);
    GeneratorPaintBox->Paint = [this](QPainter& p) {
        const int mode = System ? System->Modes.RunMode : rmManual;
        const int shape = System ? System->Modes.GeneratorShape : 1;
        auto [line1, line2] = GeneratorIndicatorLines(mode, shape);
        HeaderPaint::GeneratorIndicator(p, QString::fromStdString(line1), QString::fromStdString(line2),
                                        ActivePage == SequencePageIndex || ActivePage == GeneratorPageIndex);
    };
    connect(GeneratorPaintBox, &HeaderBox::Clicked, this, &HeaderStrip::GeneratorClicked);
    MappingPaintBox = new HeaderBox("MappingPaintBox", "Display mapping setup controls", this);
    MappingPaintBox->setGeometry(128, 18, 36, 91);
    MappingPaintBox->setCursor(Qt::PointingHandCursor);
    MappingPaintBox->Paint = [this](QPainter& p) {
        HeaderPaint::MappingIcon(p, ActivePage == MappingPageIndex);
    };
    connect(MappingPaintBox, &HeaderBox::Clicked, this, [this] { emit PageRequested(MappingPageIndex); });
    DriverPaintBox = new HeaderBox("DriverPaintBox", DriverPaintBoxHint, this);
    DriverPaintBox->setGeometry(199, 16, 100, 100);
    DriverPaintBox->setCursor(Qt::PointingHandCursor);
    DriverPaintBox->Paint = [this](QPainter& p) {
        HeaderPaint::DriverIcon(p, ActivePage == DriverSetupPageIndex, OutputFailing);
    };
    connect(DriverPaintBox, &HeaderBox::Clicked, this, [this] { emit PageRequested(DriverSetupPageIndex); });
    MirrorPaintBox = new HeaderBox("MirrorPaintBox", "Display mirror setup controls", this);
    MirrorPaintBox->setGeometry(303, 17, 100, 100);
    MirrorPaintBox->setCursor(Qt::PointingHandCursor);
    MirrorPaintBox->Paint = [this](QPainter& p) {
        HeaderPaint::MirrorIconBox(p);
        PlotPainter::DrawHexagon(p, 40, 40, 70,
                                 ActivePage == MirrorSetupPageIndex ? RgbColour(225, 196, 104)
                                                                    : RgbColour(236, 217, 159));
    };
    connect(MirrorPaintBox, &HeaderBox::Clicked, this, [this] { emit PageRequested(MirrorSetupPageIndex); });
    connect(MirrorPaintBox, &HeaderBox::DoubleClicked, this, &HeaderStrip::MirrorDoubleClicked);
}

void HeaderStrip::Attach(const MirrorSystem* system) {
    System = system;
    ShowNames();
    RepaintAll();
}

void HeaderStrip::SetActivePage(int index) {
    ActivePage = index;
    for (HeaderBox* box : {MirrorPaintBox, MappingPaintBox, DriverPaintBox, GeneratorPaintBox})
        box->update();
}

void HeaderStrip::SetOutputFailing(bool failing) {
    OutputFailing = failing;
    DriverPaintBox->setToolTip(failing ? UsbFailureReport::FailingHint : DriverPaintBoxHint);
    DriverPaintBox->update();
}

void HeaderStrip::ShowNames() {
    // The strip shortens long names; hovering it shows them whole.
    if (System)
        setToolTip(
            QString("Driver: %1\nMirror: %2")
                .arg(QString::fromStdString(System->DriverName), QString::fromStdString(System->MirrorName)));
    update();
}

void HeaderStrip::RepaintGenerator() {
    GeneratorPaintBox->update();
}

void HeaderStrip::RepaintAll() {
    update();
    for (HeaderBox* box : {GeneratorPaintBox, MappingPaintBox, DriverPaintBox, MirrorPaintBox})
        box->update();
}
