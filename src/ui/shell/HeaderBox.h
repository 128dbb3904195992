// HeaderBox: the clickable boxes of the system diagram at the top of the main window (output source, mapping,
// driver and mirror icons over their background).
#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

// Painting of the strip's parts, each in its own box's coordinates.
namespace HeaderPaint {
// The strip's places are laid out in pixels for the window's design font, 11 pixels high.
inline constexpr int FontPixels = 11;
// Where the background writes its captions and the two device names. The names are centred on
// their places and shortened so that none overprints another or leaves the box.
struct NamePlaces {
    QRect Mapping;
    QRect Driver;
    QRect Mirror;
    QString DriverText;
    QString MirrorText;
};
NamePlaces PlaceNames(const QFontMetrics& metrics, const QSize& size, const QString& driverName,
                      const QString& mirrorName);
// The background: button face, the bar from the output source to the mapping, the eight output
// lines of the driver, the captions and the two device names.
void Background(QPainter& p, const QSize& size, const QString& driverName, const QString& mirrorName);
// The output-source box (80 x 33): two text lines on a highlighted or pale brush.
void GeneratorIndicator(QPainter& p, const QString& line1, const QString& line2, bool highlighted);
// The mapping icon: a box with the crossing wires of a channel map.
void MappingIcon(QPainter& p, bool highlighted);
// The driver icon: eight triangles stepping down to the left; red while output is failing.
void DriverIcon(QPainter& p, bool highlighted, bool failing = false);
// The mirror icon's box; the hexagon on it is drawn by the plot painter's DrawHexagon.
void MirrorIconBox(QPainter& p);
} // namespace HeaderPaint

// The colours of the strip, (red, green, blue).
inline constexpr QRgb HeaderHighlight = 0xFFE1C468; // (225, 196, 104): the active page's icon
inline constexpr QRgb HeaderPale = 0xFFECD99F;      // (236, 217, 159)
inline constexpr QRgb HeaderIconFace = 0xFFF2E6BD;  // (242, 230, 189)
inline constexpr QRgb HeaderFailing = 0xFFDC3C32;   // (220, 60, 50): the driver's output is failing

// One clickable box of the strip that paints itself through a function.
class HeaderBox : public QWidget {
    Q_OBJECT
public:
    HeaderBox(const char* objectName, const QString& hint, QWidget* parent);
    std::function<void(QPainter&)> Paint;

signals:
    void Clicked();
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
