// PlotCanvas: the small set of canvas operations the mirror drawing uses, on a QImage.
#pragma once

#include "model/TColor.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QStaticText>
#include <QString>

#include <map>
#include <optional>

// Laid-out label texts kept between paints: the display writes the same numbers every frame.
class PlotTextCache {
public:
    struct Entry {
        QStaticText Static;
        int Width = 0;
    };

    // The font for a size in points, at 96 pixels per inch like the desktop the layout was made on.
    const QFont& Font(int points);
    const QFontMetrics& Metrics(int points);
    const Entry& Prepared(int points, const QString& text);

private:
    struct SizedFont {
        QFont Font;
        QFontMetrics Metrics;
        QHash<QString, Entry> Texts;
    };
    SizedFont& Sized(int points);

    std::map<int, SizedFont> Fonts;
};

// Rectangles follow the classic canvas convention: (x1, y1)-(x2, y2) covers the pixels from
// x1 to x2 - 1 and y1 to y2 - 1. Outlines use a black pen one pixel wide. Flood fill needs the
// pixels themselves, which is why the canvas draws on an image rather than on any paint device.
class PlotCanvas {
public:
    PlotCanvas(QImage& image, PlotTextCache& texts);
    PlotCanvas(const PlotCanvas&) = delete;
    PlotCanvas& operator=(const PlotCanvas&) = delete;
    ~PlotCanvas();

    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }

    void SetBrushColour(TColor c) { Brush = c; }
    void SetBrushClear(bool clear) { BrushClear = clear; }
    void SetFontSize(int points) { FontPoints = points; }
    void SetFontColour(TColor c) { FontColour = c; }

    void FillRect(int x1, int y1, int x2, int y2);
    // A one-pixel border inside the rectangle, in the brush colour.
    void FrameRect(int x1, int y1, int x2, int y2);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Ellipse(int x1, int y1, int x2, int y2);
    void Polygon(const QPoint* points, int count);
    // Arc of the circle of radius r around (cx, cy), counter-clockwise on screen from the ray
    // through (xs, ys) to the ray through (xe, ye).
    void Arc(int cx, int cy, int r, int xs, int ys, int xe, int ye);
    void Line(int x1, int y1, int x2, int y2);
    // Fills the four-connected area around (x, y) up to pixels of the border colour.
    void FloodFill(int x, int y, TColor border);

    int TextWidth(const QString& text);
    int TextHeight(const QString& text);
    // Text with its top-left corner at (x, y); a solid brush paints the text cell first.
    void TextOut(int x, int y, const QString& text);

    // The painter, begun on first use (flood fill ends it to reach the pixels).
    QPainter& Painter();

private:
    void UseBrushAndPen(QPainter& painter);

    QImage& Image;
    PlotTextCache& Texts;
    std::optional<QPainter> ActivePainter;
    TColor Brush = clWhite;
    bool BrushClear = false;
    TColor FontColour = clBlack;
    int FontPoints = 8;
};
