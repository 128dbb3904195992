// PlotCanvas: canvas operations with the classic pixel conventions on a QImage.
#include "painting/PlotCanvas.h"

#include "painting/QtColour.h"

#include <QPainterPath>
#include <QPen>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Draws rectangles, ellipses, arcs, flood fills and cached text on a borrowed QImage. Drawing goes
// through Painter(), which starts a QPainter on demand, and each operation sets the pen, brush or
// font it needs, so nothing depends on painter state left by an earlier call. FloodFill alone ends
// that painter and edits the pixels directly; the next drawing call starts a new one. Text is
// measured and drawn from the same cache entry, found by point size and string.
constexpr int MaxCachedTexts = 4096;

// A QRect built from two points contains both, hence the minus one on the far side. Corners may
// come in either order: (10, 0) and (0, 5) give columns 0 to 9 and rows 0 to 4. Callers turn away
// equal coordinates first.
QRect Inclusive(int x1, int y1, int x2, int y2) {
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                 QPoint(std::max(x1, x2) - 1, std::max(y1, y2) - 1));
}

double ScreenAngle(int cx, int cy, int x, int y) {
    // Degrees counter-clockwise as seen on screen, where y grows downward.
    return std::atan2(static_cast<double>(cy - y), static_cast<double>(x - cx)) * 180.0 / std::numbers::pi;
}

} // namespace

// Builds the font and its metrics on the first request for a size. std::map keeps its elements in
// place, so references from Font and Metrics stay valid while other sizes are added.
PlotTextCache::SizedFont& PlotTextCache::Sized(int points) {
    auto found = Fonts.find(points);
    if (found != Fonts.end())
        return found->second;
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setStyleHint(QFont::Serif);
    // Adding 36 rounds to the nearest pixel: 8 points give 804 / 72 = 11. The floor of 1 is there
    // because QFont needs a pixel size above zero.
    font.setPixelSize(std::max(1, (points * 96 + 36) / 72));
    return Fonts.emplace(points, SizedFont{font, QFontMetrics(font), {}}).first->second;
}

const QFont& PlotTextCache::Font(int points) {
    return Sized(points).Font;
}

const QFontMetrics& PlotTextCache::Metrics(int points) {
    return Sized(points).Metrics;
}

// The returned reference lasts only until the next call for the same size, which may clear or grow
// the hash.
const PlotTextCache::Entry& PlotTextCache::Prepared(int points, const QString& text) {
    SizedFont& sized = Sized(points);
    auto found = sized.Texts.constFind(text);
    if (found != sized.Texts.constEnd())
        return *found;
    // At the limit the whole table for this size is dropped and refilled on demand, which bounds
    // memory when the texts keep changing.
    if (sized.Texts.size() >= MaxCachedTexts)
        sized.Texts.clear();
    Entry entry;
    entry.Static.setText(text);
    entry.Static.setTextFormat(Qt::PlainText);
    entry.Static.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laid out for this font and no transform; drawing with another font or a scaled painter would
    // force a new layout.
    entry.Static.prepare(QTransform(), sized.Font);
    entry.Width = sized.Metrics.horizontalAdvance(text);
    return *sized.Texts.insert(text, entry);
}

// Both arguments are borrowed. The image must outlive the canvas, whose destructor ends any
// painter still active on it.
PlotCanvas::PlotCanvas(QImage& image, PlotTextCache& texts) : Image(image), Texts(texts) {}

PlotCanvas::~PlotCanvas() = default;

QPainter& PlotCanvas::Painter() {
    if (!ActivePainter) {
        ActivePainter.emplace(&Image);
        ActivePainter->setRenderHint(QPainter::Antialiasing, false);
    }
    return *ActivePainter;
}

void PlotCanvas::UseBrushAndPen(QPainter& painter) {
    painter.setPen(QPen(Qt::black, 1));
    if (BrushClear)
        painter.setBrush(Qt::NoBrush);
    else
        painter.setBrush(ToQColor(Brush));
}

// Ignores BrushClear: the area is filled in the brush colour even while the brush is set clear.
void PlotCanvas::FillRect(int x1, int y1, int x2, int y2) {
    if (x1 == x2 || y1 == y2)
        return;
    const QRect r = Inclusive(x1, y1, x2, y2);
    Painter().fillRect(r, ToQColor(Brush));
}

void PlotCanvas::FrameRect(int x1, int y1, int x2, int y2) {
    if (x1 == x2 || y1 == y2)
        return;
    const QRect r = Inclusive(x1, y1, x2, y2);
    QPainter& painter = Painter();
    const QColor c = ToQColor(Brush);
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

void PlotCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x1 == x2 || y1 == y2)
        return;
    QPainter& painter = Painter();
    UseBrushAndPen(painter);
    const QRect r = Inclusive(x1, y1, x2, y2);
    // QPainter outlines cover one pixel more than the rectangle's size on each axis.
    painter.drawRect(QRect(r.left(), r.top(), r.width() - 1, r.height() - 1));
}

void PlotCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    if (x1 == x2 || y1 == y2)
        return;
    QPainter& painter = Painter();
    UseBrushAndPen(painter);
    const QRect r = Inclusive(x1, y1, x2, y2);
    painter.drawEllipse(QRect(r.left(), r.top(), r.width() - 1, r.height() - 1));
}

void PlotCanvas::Polygon(const QPoint* points, int count) {
    QPainter& painter = Painter();
    UseBrushAndPen(painter);
    painter.drawPolygon(points, count);
}

void PlotCanvas::Arc(int cx, int cy, int r, int xs, int ys, int xe, int ye) {
    if (r <= 0)
        return;
    const double start = ScreenAngle(cx, cy, xs, ys);
    double span = ScreenAngle(cx, cy, xe, ye) - start;
    // The end angle can be numerically below the start: from 170 to -170 the span is -340, which
    // becomes 20. Rays in the same direction give a full circle.
    while (span <= 0.0)
        span += 360.0;
    QPainterPath path;
    const QRectF box(cx - r, cy - r, 2.0 * r, 2.0 * r);
    path.arcMoveTo(box, start);
    path.arcTo(box, start, span);
    QPainter& painter = Painter();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void PlotCanvas::Line(int x1, int y1, int x2, int y2) {
    QPainter& painter = Painter();
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(x1, y1, x2, y2);
}

// Works run by run: a seed taken from the stack is widened to the whole open run on its row, the
// run is painted, and the open runs touching it above and below are seeded in turn. Once the start
// point is inside the image, a QPainter reference obtained earlier from Painter() is no longer
// valid.
void PlotCanvas::FloodFill(int x, int y, TColor border) {
    const int w = Image.width();
    const int h = Image.height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    // The painter must let go of the pixels before they are read and written directly.
    ActivePainter.reset();
    // Pixels are accessed below as 32-bit QRgb values, so other formats are converted first; this
    // changes the caller's image.
    if (Image.format() != QImage::Format_RGB32 && Image.format() != QImage::Format_ARGB32 &&
        Image.format() != QImage::Format_ARGB32_Premultiplied)
        Image.convertTo(QImage::Format_ARGB32_Premultiplied);

    const QRgb stop = ToQColor(border).rgb() & 0x00FFFFFFu;
    const QRgb fill = ToQColor(Brush).rgb();
    auto pixel = [this](int px, int py) -> QRgb& { return reinterpret_cast<QRgb*>(Image.scanLine(py))[px]; };
    // The seen map is needed because a painted pixel need not match the border colour; it would
    // count as open again and the loop would not end.
    auto open = [&](int px, int py, const std::vector<bool>& seen) {
        return !seen[static_cast<std::size_t>(py) * w + px] && (pixel(px, py) & 0x00FFFFFFu) != stop;
    };

    std::vector<bool> seen(static_cast<std::size_t>(w) * h, false);
    if (!open(x, y, seen))
        return;
    std::vector<QPoint> pending{QPoint(x, y)};
    while (!pending.empty()) {
        const QPoint seed = pending.back();
        pending.pop_back();
        const int py = seed.y();
        // Several seeds can land in one run before it is painted; the later ones are found closed
        // here.
        if (!open(seed.x(), py, seen))
            continue;
        int left = seed.x();
        while (left > 0 && open(left - 1, py, seen))
            --left;
        int right = seed.x();
        while (right + 1 < w && open(right + 1, py, seen))
            ++right;
        for (int px = left; px <= right; ++px) {
            seen[static_cast<std::size_t>(py) * w + px] = true;
            pixel(px, py) = fill;
        }
        for (int ny : {py - 1, py + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            // Only the first pixel of an open run is pushed: with columns 3, 4, 6 and 7 open, the
            // seeds are 3 and 6.
            bool inRun = false;
            for (int px = left; px <= right; ++px) {
                const bool o = open(px, ny, seen);
                if (o && !inRun)
                    pending.emplace_back(px, ny);
                inRun = o;
            }
        }
    }
}

int PlotCanvas::TextWidth(const QString& text) {
    return Texts.Prepared(FontPoints, text).Width;
}

// The font's line height, whatever the text, so labels of one size stack evenly.
int PlotCanvas::TextHeight(const QString&) {
    return Texts.Metrics(FontPoints).height();
}

void PlotCanvas::TextOut(int x, int y, const QString& text) {
    const PlotTextCache::Entry& entry = Texts.Prepared(FontPoints, text);
    QPainter& painter = Painter();
    if (!BrushClear)
        painter.fillRect(QRect(x, y, entry.Width, Texts.Metrics(FontPoints).height()), ToQColor(Brush));
    painter.setFont(Texts.Font(FontPoints));
    painter.setPen(ToQColor(FontColour));
    painter.drawStaticText(x, y, entry.Static);
}
