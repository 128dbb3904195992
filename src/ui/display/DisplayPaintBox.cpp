// DisplayPaintBox: drawing through the display model into a kept image, and mouse reports.
#include "ui/display/DisplayPaintBox.h"

#include "app/MirrorDisplayControl.h"
#include "model/TActuatorPlot.h"
#include "model/TColor.h"
#include "painting/QtColour.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

// Keeps one picture of the display model in an image and copies it to the widget at every paint
// event. Draw sizes that image, runs BeforeDraw, then lets the painter draw the picture that Kind
// selects. Mouse releases, clicks, resizes and tool-tip queries go out through function members
// that may be empty, so each is tested before its call. The plot holds this box from construction
// until destruction and must therefore outlive it.
DisplayPaintBox::DisplayPaintBox(TActuatorPlot& plot, PlotViewKind kind, const QString& name, QWidget* parent)
    : QWidget(parent), Plot(plot), Painter(plot), Kind(kind) {
    setObjectName(name);
    // Qt skips erasing the background; this works because paintEvent covers the box with the
    // image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Plot.RegisterView(Kind, this);
}

DisplayPaintBox::~DisplayPaintBox() {
    Plot.UnregisterView(this);
}

void DisplayPaintBox::Repaint() {
    // A hidden box skips the work, since showing it brings a paint event that draws it.
    if (isVisible())
        repaint(); // paints at once; paintEvent draws
}

void DisplayPaintBox::Draw() {
    if (Buffer.size() != size()) {
        // A new size starts from the panel's face; what the model leaves undrawn shows that.
        Buffer = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        Buffer.fill(ToQColor(clBtnFace));
    }
    if (BeforeDraw)
        BeforeDraw();
    switch (Kind) {
    case PlotViewKind::Plot:
        Painter.DrawPlot(Buffer);
        break;
    case PlotViewKind::Legend:
        Painter.DrawLegend(Buffer);
        break;
    case PlotViewKind::Extras:
        // The column is drawn afresh: boxes of a map with fewer extra channels, or none, must not
        // stay in the picture.
        Buffer.fill(ToQColor(clBtnFace));
        Painter.DrawExtras(Buffer);
        break;
    }
}

bool DisplayPaintBox::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && ToolTipAt) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, this);
            return true;
        }
        // Nothing under the pointer: the panel's hint, as before.
        QToolTip::hideText();
        // An ignored tool-tip event travels on to the parent widget, whose own hint can then show.
        event->ignore();
        return false;
    }
    return QWidget::event(event);
}

void DisplayPaintBox::paintEvent(QPaintEvent*) {
    Draw();
    QPainter painter(this);
    painter.drawImage(0, 0, Buffer);
}

void DisplayPaintBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        LeftPressed = true;
    event->accept();
}

void DisplayPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Qt sends the release to the widget that got the press, even when the pointer has left it, so
    // a click also needs the point inside. MouseUp has no such test and may get a point outside
    // the box.
    const bool click = event->button() == Qt::LeftButton && LeftPressed && rect().contains(at);
    if (event->button() == Qt::LeftButton)
        LeftPressed = false;
    if (MouseUp)
        MouseUp(event->button(), at);
    if (click && Clicked)
        Clicked();
    event->accept();
}

void DisplayPaintBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (Resized)
        Resized();
}

// When the result is false, action keeps the value the caller gave it.
bool ClickActionOf(Qt::MouseButton button, int& action) {
    switch (button) {
    case Qt::LeftButton:
        action = ClickLeft;
        return true;
    case Qt::RightButton:
        action = ClickRight;
        return true;
    case Qt::MiddleButton:
        action = ClickMiddle;
        return true;
    default:
        return false;
    }
}
