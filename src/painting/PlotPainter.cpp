// PlotPainter: draws the display model's mirror picture, legend and extra channels on images.
#include "painting/PlotPainter.h"

#include "devices/DM.h"
#include "model/PixelArithmetic.h"
#include "painting/QtColour.h"

#include <QBrush>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>

#include <cstdio>

namespace {

// Turns the display model into three pictures: the mirror with its actuators, a colour legend and
// a column of extra channels. Each starts a PlotCanvas on the given image, takes its colours from
// the model and shares this painter's text cache. DrawPlot fits the mirror to the image first and
// stores that scale in the model, because DrawShape reads it from there for positions and sizes.
// Labels over actuators and extra channels are drawn with a clear brush, which is made solid again
// afterwards.
constexpr int LabelPoints = 6;
constexpr int LegendPoints = 7;

// An actuator without a driver channel: grey under black hatching (Circ and Rect), labelled
// NotConnectedLabel where the others show their voltage.
constexpr TColor NotConnectedColour = RgbColour(160, 160, 160);
const QString NotConnectedLabel = QStringLiteral("n/c");

void Hatch(QPainter& painter, const QPolygon& outline) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::black, Qt::BDiagPattern));
    painter.drawPolygon(outline);
    painter.restore();
}

QPolygon HexagonOutline(int cx, int cy, int s) {
    const int a = Near(0.5 * s);
    const int h = Near(0.433 * s);
    const int q = Near(0.25 * s);
    return QPolygon(
        {{cx - a, cy}, {cx - q, cy + h}, {cx + q, cy + h}, {cx + a, cy}, {cx + q, cy - h}, {cx - q, cy - h}});
}

} // namespace

// The model is borrowed and must outlive the painter.
PlotPainter::PlotPainter(TActuatorPlot& model) : Model(model) {}

void PlotPainter::DrawHexagon(QPainter& canvas, int cx, int cy, int s, TColor colour) {
    canvas.setBrush(ToQColor(colour));
    canvas.drawPolygon(HexagonOutline(cx, cy, s));
}

void PlotPainter::DrawPlot(QImage& box) {
    if (Model.ShapeCount() <= 0 || box.isNull())
        return;
    const int w = box.width();
    const int h = box.height();
    PlotCanvas canvas(box, Texts);
    canvas.SetBrushColour(clBtnFace);
    canvas.FillRect(0, 0, w, h);
    float scale = Model.Scale;
    if (!Model.PlotScale(w, h, scale))
        return; // a mirror without a usable diameter shows an empty field
    Model.Scale = scale;
    const int cx0 = Half(w);
    const int cy0 = Half(h);

    canvas.SetBrushColour(clAppWorkSpace);
    const double r = Model.MirrorDiameter() * Model.Scale * 0.5;
    const int x1 = TruncPixel(cx0 - r);
    const int y1 = TruncPixel(cy0 - r);
    const int x2 = TruncPixel(cx0 + r);
    const int y2 = TruncPixel(cy0 + r);
    if (Model.LayoutKind == Rect)
        canvas.Rectangle(x1, y1, x2, y2);
    else
        canvas.Ellipse(x1, y1, x2, y2);

    for (int i = Model.ShapeCount() - 1; i >= 0; --i) {
        const int g = Model.GroupOfShape(i);
        const TActuatorInfo& shape = Model.Shape(i);
        const TColor colour = shape.Connected
                                  ? Model.VoltageColour(Model.GroupColours[static_cast<std::size_t>(g)],
                                                        shape.Voltage / Model.FullScale)
                                  : NotConnectedColour;
        DrawShape(canvas, shape, cx0, cy0, colour);
    }
}

void PlotPainter::DrawShape(PlotCanvas& canvas, const TActuatorInfo& shape, int cx0, int cy0, TColor colour) {
    if (shape.Kind < 0)
        return;
    const int cx = cx0 + Near(Model.Scale * shape.X);
    const int cy = cy0 + Near(Model.Scale * shape.Y);
    canvas.SetBrushColour(colour);
    canvas.SetFontSize(LabelPoints);
    canvas.SetFontColour(Model.ContrastColour(colour));
    const QString text1 = QString::number(shape.Number + 1);
    const QString text2 =
        shape.Connected ? QString::number(shape.Voltage) + QLatin1Char('V') : NotConnectedLabel;
    const int w1 = canvas.TextWidth(text1);
    const int t1 = canvas.TextHeight(text1);
    const int w2 = canvas.TextWidth(text2);
    const int t2 = canvas.TextHeight(text2);
    const int s1 = Near(Model.Scale * shape.Size1);
    const int s2 = Near(Model.Scale * shape.Size2);
    const int s3 = Near(Model.Scale * shape.Size3);

    int px = cx;
    int py = cy;
    // Stacked labels: the voltage above the reference point, the number below.
    int dx1 = -Half(w1);
    int dy1 = 0;
    int dx2 = -Half(w2);
    int dy2 = -t2;

    switch (shape.Kind) {
    case Rect: {
        const int hw = Half(s1);
        const int hh = Half(s2);
        canvas.FillRect(cx - hw, cy - hh, cx + hw, cy + hh);
        if (!shape.Connected)
            Hatch(canvas.Painter(), QPolygon(QRect(cx - hw, cy - hh, 2 * hw, 2 * hh)));
        canvas.SetBrushColour(clBlack);
        canvas.FrameRect(cx - hw, cy - hh, cx + hw, cy + hh);
        if (w1 + w2 < hw && t1 + t2 > hh) { // wide but too low to stack
            dx2 = -w2 - 2;
            dy2 = -Half(t2);
            dx1 = 2;
            dy1 = -Half(t1);
        }
        break;
    }
    case Ring: {
        const int ri = Half(s1);
        const int ro = Half(s2);
        canvas.Ellipse(cx - ro, cy - ro, cx + ro, cy + ro);
        canvas.SetBrushColour(clBtnFace);
        canvas.Ellipse(cx - ri, cy - ri, cx + ri, cy + ri);
        dx2 = 5 - w2;
        dy2 = -Half(ri + ro + t2);
        dx1 = 15 - w1;
        dy1 = -Half(ri + ro + t1);
        break;
    }
    case QuarterRing: {
        px = cx0;
        py = cy0;
        const int ri = Half(s1);
        const int ro = Half(s2);
        const int g = Quarter(s3);
        const int m = (ri + ro) * 7 / 20;
        int sx = 1;
        int sy = -1;
        if (shape.X > 0 && shape.Y > 0) {
            sx = 1;
            sy = 1;
        } else if (shape.X < 0 && shape.Y > 0) {
            sx = -1;
            sy = 1;
        } else if (shape.X < 0 && shape.Y < 0) {
            sx = -1;
            sy = -1;
        }
        for (const int radius : {ro, ri}) {
            // Start and end of the counter-clockwise arc in this quadrant.
            if (sx > 0 && sy > 0)
                canvas.Arc(cx0, cy0, radius, cx0 + g, cy0 + radius, cx0 + radius, cy0 + g);
            else if (sx < 0 && sy > 0)
                canvas.Arc(cx0, cy0, radius, cx0 - radius, cy0 + g, cx0 - g, cy0 + radius);
            else if (sx < 0 && sy < 0)
                canvas.Arc(cx0, cy0, radius, cx0 - g, cy0 - radius, cx0 - radius, cy0 - g);
            else
                canvas.Arc(cx0, cy0, radius, cx0 + radius, cy0 - g, cx0 + g, cy0 - radius);
        }
        if (ri == 0) {
            canvas.Line(cx0 + sx * g, cy0 + sy * g, cx0 + sx * g, cy0 + sy * ro);
            canvas.Line(cx0 + sx * g, cy0 + sy * g, cx0 + sx * ro, cy0 + sy * g);
        } else {
            canvas.Line(cx0 + sx * g, cy0 + sy * ri, cx0 + sx * g, cy0 + sy * ro);
            canvas.Line(cx0 + sx * ri, cy0 + sy * g, cx0 + sx * ro, cy0 + sy * g);
        }
        canvas.FloodFill(cx0 + sx * m, cy0 + sy * m, clBlack);
        dx2 = sx * m - Half(w2);
        dy2 = sy * m - t2;
        dx1 = sx * m - Half(w1);
        dy1 = sy * m;
        break;
    }
    default: { // Circ, and any kind the model does not name
        QPainter& painter = canvas.Painter();
        painter.setPen(QPen(Qt::black, 1));
        DrawHexagon(painter, cx, cy, s1, colour);
        if (!shape.Connected)
            Hatch(painter, HexagonOutline(cx, cy, s1));
        break;
    }
    }

    canvas.SetBrushColour(clWhite);
    canvas.SetBrushClear(true);
    canvas.TextOut(px + dx1, py + dy1, text1);
    canvas.TextOut(px + dx2, py + dy2, text2);
    canvas.SetBrushClear(false);
}

void PlotPainter::DrawLegend(QImage& box) {
    if (box.isNull())
        return;
    const int w = box.width();
    const int h = box.height();
    PlotCanvas canvas(box, Texts);
    canvas.SetFontSize(LegendPoints);
    canvas.SetFontColour(clWhite);
    canvas.SetBrushColour(clWhite);
    canvas.FillRect(0, 0, w, h);

    if (Model.ColourByGroup) {
        // Integer division gives eight equal cells, seven groups and the others: at w = 205 each
        // is 25 wide and the last 5 columns stay white.
        const float cell = static_cast<float>(w / 8);
        int left = 0;
        int right = TruncPixel(cell);
        // Captures by reference, so the text is centred in the cell that left marks at the time of
        // the call.
        auto centred = [&](const QString& text) {
            canvas.TextOut(TruncPixel(left + cell * 0.5 - Half(canvas.TextWidth(text))),
                           Half(h) - Half(canvas.TextHeight(text)), text);
        };
        for (int g = 1; g <= 7; ++g) {
            const TColor colour = Model.GroupColours[static_cast<std::size_t>(g)];
            canvas.SetBrushColour(colour);
            canvas.SetFontColour(Model.ContrastColour(colour));
            canvas.FillRect(left, 0, right, h);
            QString text = QStringLiteral("Group %1").arg(g);
            // A text too wide for its cell is shortened in two steps, for example from Group 3 to
            // Grp 3 to 3.
            if (Half(canvas.TextWidth(text)) > cell * 0.5f)
                text = QStringLiteral("Grp %1").arg(g);
            if (Half(canvas.TextWidth(text)) > cell * 0.5f)
                text = QString::number(g);
            centred(text);
            left = TruncPixel(g * cell);
            right = TruncPixel((g + 1) * cell);
        }
        // The loop leaves left and right on the eighth cell, which shows the colour of group 0.
        const TColor others = Model.GroupColours[0];
        canvas.SetBrushColour(others);
        canvas.SetFontColour(Model.ContrastColour(others));
        canvas.FillRect(left, 0, right, h);
        centred(QStringLiteral("others"));
        return;
    }

    // Keeps the divisions below from dividing by zero; the 1 is written to the model and stays
    // there.
    if (Model.FullScale == 0.0f)
        Model.FullScale = 1.0f;
    // Pixels per volt. With 100 pixels for 200 volts it is 0.5, and strips whose two edges fall on
    // the same column are skipped by FillRect.
    const float px = w / Model.FullScale;
    int left = 0;
    int right = TruncPixel(px);
    for (int v = 0; v < Model.FullScale; ++v) {
        canvas.SetBrushColour(Model.VoltageColour(Model.GroupColours[0], v / Model.FullScale));
        canvas.FillRect(left, 0, right, h);
        left = TruncPixel(v * px);
        right = TruncPixel((v + 1) * px);
    }
    canvas.SetBrushClear(true);
    canvas.TextOut(5, 0, QStringLiteral("0V"));
    char text[64];
    // Pads to four places, so 300 gets one leading space; 64 bytes hold even the largest finite
    // float, which has 39 digits.
    std::snprintf(text, sizeof text, "%4.0fV", static_cast<double>(Model.FullScale));
    const QString full = QString::fromLatin1(text);
    canvas.TextOut(right - (canvas.TextWidth(full) + 5), 0, full);
    canvas.SetBrushClear(false);
}

void PlotPainter::DrawExtras(QImage& box) {
    if (Model.ExtraCount() <= 0 || box.isNull())
        return;
    const int w = box.width();
    // Sizes follow the width alone: w = 80 gives cells of 60 and gaps of 10, so the tops are at 0,
    // 70 and 140. Cells below the image's lower edge are clipped.
    const int cell = (3 * w) / 4;
    const int gap = w / 8;
    PlotCanvas canvas(box, Texts);
    canvas.SetFontSize(LegendPoints);
    for (int j = 0; j < Model.ExtraCount(); ++j) {
        const int top = j * (cell + gap);
        // Extra channels are addressed by numbers that continue after the last shape.
        const int volts = Model.GetExtraVoltage(Model.ShapeCount() + j);
        const TColor colour = Model.VoltageColour(Model.GroupColours[0], volts / Model.FullScale);
        canvas.SetBrushColour(colour);
        canvas.SetFontColour(Model.ContrastColour(colour));
        canvas.Rectangle(0, top, w, top + cell);
        canvas.SetBrushColour(clWhite);
        canvas.SetBrushClear(true);
        const QString voltage = QString::number(volts) + QLatin1Char('V');
        // The voltage ends at the middle of the cell and the name starts there, so the two stack
        // without overlapping.
        canvas.TextOut(Half(w) - Half(canvas.TextWidth(voltage)),
                       top + Half(cell) - canvas.TextHeight(voltage), voltage);
        const QString name = j == 0 ? QStringLiteral("Surface") : QStringLiteral("M%1").arg(j);
        canvas.TextOut(Half(w) - Half(canvas.TextWidth(name)), top + Half(cell), name);
        canvas.SetBrushClear(false);
    }
}
