// HeaderBox: painting of the system diagram and its clickable boxes.
#include "ui/shell/HeaderBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <utility>

namespace HeaderPaint {

// Measures with the painter's own font metrics, so the places from PlaceNames fit the text as
// drawn here.
void Background(QPainter& p, const QSize& size, const QString& driverName, const QString& mirrorName) {
    const QColor face = QColor(240, 240, 240);
    p.fillRect(QRect(QPoint(0, 0), size), face);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(96, 55), QPoint(128, 55), QPoint(128, 57), QPoint(96, 57)}));
    for (int y = 32; y <= 81; y += 7)
        p.drawLine(158, y, 303, y);
    p.setBrush(Qt::NoBrush);
    const QFontMetrics metrics = p.fontMetrics();
    const NamePlaces places = PlaceNames(metrics, size, driverName, mirrorName);
    // drawText at a point takes the baseline, so the ascent is added to the wanted top edge, here
    // and for the other texts.
    p.drawText(16, 26 + metrics.ascent(), "Output Source");
    p.drawText(places.Mapping.left(), places.Mapping.top() + metrics.ascent(), "Mapping");
    for (const auto& [rect, text] :
         {std::pair(places.Driver, places.DriverText), std::pair(places.Mirror, places.MirrorText)}) {
        p.fillRect(rect, face);
        p.drawText(rect.left(), rect.top() + metrics.ascent(), text);
    }
}

// The places are worked out from left to right, because each name's room depends on where its left
// neighbour really ends.
NamePlaces PlaceNames(const QFontMetrics& metrics, const QSize& size, const QString& driverName,
                      const QString& mirrorName) {
    // The driver name shares its line with the "Mapping" caption to its left, the mirror name
    // with the driver name: each gets what is free around its centre.
    constexpr int Gap = 4, DriverCentre = 222, MirrorCentre = 343, NameMiddle = 9;
    NamePlaces places;
    places.Mapping = QRect(123, 5, metrics.horizontalAdvance("Mapping"), metrics.height());
    // halfRoom is the free distance on the tighter side of the centre. The text may take twice
    // that and still stay centred; negative room counts as zero.
    auto place = [&](const QString& full, int centre, int halfRoom, QString& text) {
        text = metrics.elidedText(full, Qt::ElideRight, std::max(0, 2 * halfRoom));
        const int width = metrics.horizontalAdvance(text);
        return QRect(centre - width / 2, NameMiddle - metrics.height() / 2, width, metrics.height());
    };
    // right() is the last pixel inside a QRect, hence the + 1. With a caption 45 pixels wide,
    // right() is 167, the room starts at 172 and the driver name gets 2 * 50 = 100 pixels.
    places.Driver =
        place(driverName, DriverCentre, DriverCentre - (places.Mapping.right() + 1 + Gap), places.DriverText);
    // Limited by the driver name on the left and the box edge on the right. A driver name 100
    // pixels wide ends at 271, leaving 343 - 276 = 67; a box 400 wide leaves 53, so 53 counts. A
    // shorter driver name frees room on the left.
    const int mirrorRoom =
        std::min(MirrorCentre - (places.Driver.right() + 1 + Gap), size.width() - Gap - MirrorCentre);
    places.Mirror = place(mirrorName, MirrorCentre, mirrorRoom, places.MirrorText);
    return places;
}

void GeneratorIndicator(QPainter& p, const QString& line1, const QString& line2, bool highlighted) {
    p.setPen(Qt::black);
    p.setBrush(QColor::fromRgb(highlighted ? HeaderHighlight : HeaderPale));
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(79, 0), QPoint(79, 32), QPoint(0, 32)}));
    const QFontMetrics metrics = p.fontMetrics();
    p.drawText(5, 3 + metrics.ascent(), line1);
    p.drawText(15, 3 + metrics.height() + metrics.ascent(), line2);
}

void MappingIcon(QPainter& p, bool highlighted) {
    p.setPen(Qt::black);
    p.setBrush(QColor::fromRgb(highlighted ? HeaderHighlight : HeaderPale));
    // The outline is drawn on the last coordinates too, so the icon needs a widget of at least 30
    // x 74 pixels.
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(29, 0), QPoint(29, 73), QPoint(0, 73)}));
    const int wires[8][4] = {{5, 5, 25, 23},  {5, 14, 25, 50}, {5, 23, 25, 5},  {5, 32, 25, 14},
                             {5, 41, 25, 32}, {5, 50, 25, 41}, {5, 59, 25, 59}, {5, 59, 25, 68}};
    for (const auto& w : wires)
        p.drawLine(w[0], w[1], w[2], w[3]);
}

void DriverIcon(QPainter& p, bool highlighted, bool failing) {
    p.setPen(Qt::black);
    p.setBrush(QColor::fromRgb(HeaderIconFace));
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(64, 0), QPoint(64, 75), QPoint(0, 75)}));
    // Failing outranks highlighted, so the active page's icon also turns red.
    p.setBrush(QColor::fromRgb(failing ? HeaderFailing : highlighted ? HeaderHighlight : HeaderPale));
    for (int k = 0; k < 8; ++k) {
        // The first triangle is centred at (50, 13), the last at (15, 62). Each points right, with
        // its tip 10 pixels from the centre.
        const int x = 50 - 5 * k, y = 13 + 7 * k;
        p.drawPolygon(QPolygon({QPoint(x + 10, y), QPoint(x - 10, y + 9), QPoint(x - 10, y - 9)}));
    }
}

void MirrorIconBox(QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(QColor::fromRgb(HeaderIconFace));
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(80, 0), QPoint(80, 80), QPoint(0, 80)}));
}

} // namespace HeaderPaint

HeaderBox::HeaderBox(const char* objectName, const QString& hint, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    if (!hint.isEmpty())
        setToolTip(hint);
}

// Draws nothing until Paint is set. The painter lives only for this call, so Paint must not keep a
// reference to it.
void HeaderBox::paintEvent(QPaintEvent*) {
    if (!Paint)
        return;
    QPainter p(this);
    Paint(p);
}

void HeaderBox::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed, even when the pointer has left it. The
    // rect test therefore lets the user cancel a click by dragging off the box.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

// Qt delivers a double click as press, release, double click, release. Clicked is thus emitted
// before DoubleClicked and again after it if the last release is inside, so a Clicked handler must
// tolerate both.
void HeaderBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
}
