// TActuatorPlot: filling, values, colour maps, drawing and redraw control of the display model.
#include "display/TActuatorPlot.h"

#include "devices/DM.h"
#include "display/PixelArithmetic.h"

#include <QPoint>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int LabelPoints = 6;
constexpr int LegendPoints = 7;

// Drops the fraction, then keeps the low eight bits. Masking wraps where clamping would saturate:
// 300 becomes 44, not 255.
int Component(double v) { return static_cast<int>(v) & 0xFF; }

} // namespace

// Index 0 colours actuators without a group and is the legend's "others" cell; 1 to 7 are the
// groups the legend numbers.
TActuatorPlot::TActuatorPlot()
    : GroupColours{
          RgbColour(128, 128, 128), RgbColour(0, 0, 255),   RgbColour(0, 128, 0),     RgbColour(255, 255, 0),
          RgbColour(255, 127, 63),  RgbColour(255, 0, 0),   RgbColour(128, 0, 128),   RgbColour(255, 127, 191),
      }
{
}

// Discards the old shapes along with their voltages, so the Add methods and SetActuatorVoltages
// have to follow it. A negative count gives an empty model.
void TActuatorPlot::SetActuatorCount(int n)
{
    Shapes.assign(static_cast<std::size_t>(std::max(0, n)), TActuatorInfo{});
}

// Takes the same 0 to 3 codes as a shape's kind and falls back to 0 for anything else. DrawPlot
// asks whether the layout is Rect, which selects a rectangular mirror outline over an ellipse.
void TActuatorPlot::SetLayoutKind(int k) { LayoutKind = (k >= 0 && k <= 3) ? k : 0; }

// Replaces the whole slot, so its voltage returns to 0 and has to be set again afterwards. A slot
// outside the current count is ignored; the list does not grow. The same holds for the other Add
// methods.
void TActuatorPlot::AddCirc(int slot, float x, float y, float d)
{
    if (slot < 0 || slot >= ShapeCount())
        return;
    Shapes[static_cast<std::size_t>(slot)] = TActuatorInfo{slot, x, y, d, 0.0f, 0.0f, 0, 0};
}

void TActuatorPlot::AddRect(int slot, float x, float y, float w, float h)
{
    if (slot < 0 || slot >= ShapeCount())
        return;
    Shapes[static_cast<std::size_t>(slot)] = TActuatorInfo{slot, x, y, w, h, 0.0f, 0, 1};
}

// The two sizes are diameters in mirror units; DrawShape scales them first and halves them to
// radii afterwards.
void TActuatorPlot::AddRing(int slot, float x, float y, float dInner, float dOuter)
{
    if (slot < 0 || slot >= ShapeCount())
        return;
    Shapes[static_cast<std::size_t>(slot)] = TActuatorInfo{slot, x, y, dInner, dOuter, 0.0f, 0, 2};
}

// For this kind the signs of x and y pick the quadrant, while the drawing itself is centred on the
// mirror. The gap goes into the third size, which the other Add methods leave at 0.
void TActuatorPlot::AddQuarterRing(int slot, float x, float y, float dInner, float dOuter, float gap)
{
    if (slot < 0 || slot >= ShapeCount())
        return;
    Shapes[static_cast<std::size_t>(slot)] = TActuatorInfo{slot, x, y, dInner, dOuter, gap, 0, 3};
}

void TActuatorPlot::SetExtraCount(int n) { ExtraVoltages.assign(static_cast<std::size_t>(std::max(0, n)), 0); }

// Copies as many values as both sides have: with 37 shapes and 40 values the last three are
// ignored, and with 30 values the last seven shapes keep their old voltage. The redraw is
// requested whenever shapes exist, even if no value changed.
void TActuatorPlot::SetActuatorVoltages(std::span<const int> v)
{
    const std::size_t n = std::min(v.size(), Shapes.size());
    for (std::size_t i = 0; i < n; ++i)
        Shapes[i].Voltage = v[i];
    if (!Shapes.empty())
        NeedsRedraw = true;
}

void TActuatorPlot::SetExtraVoltages(std::span<const int> v)
{
    const std::size_t n = std::min(v.size(), ExtraVoltages.size());
    std::copy_n(v.begin(), n, ExtraVoltages.begin());
    if (!ExtraVoltages.empty())
        NeedsRedraw = true;
}

int TActuatorPlot::GetActuatorVoltage(int i) const
{
    if (i < 0 || i >= ShapeCount())
        return 0;
    return Shapes[static_cast<std::size_t>(i)].Voltage;
}

// Extra elements are numbered on from the actuators: with 37 shapes, element 37 is the first extra
// and 38 the second. An element below or beyond that range reads as 0.
int TActuatorPlot::GetExtraVoltage(int element) const
{
    const int j = element - ShapeCount();
    if (j < 0 || j >= ExtraCount())
        return 0;
    return ExtraVoltages[static_cast<std::size_t>(j)];
}

// An index out of range leaves x and y as the caller had them, so they need a value before the
// call.
void TActuatorPlot::GetShapeXY(int i, float& x, float& y) const
{
    if (i < 0 || i >= ShapeCount())
        return;
    x = Shapes[static_cast<std::size_t>(i)].X;
    y = Shapes[static_cast<std::size_t>(i)].Y;
}

// Maps a fraction of full scale to a colour. By group, base is blended with white; otherwise base
// is ignored and the fraction runs through a rainbow from magenta just above 0 to red at full
// scale, with white for 0 and below.
TColor TActuatorPlot::VoltageColour(TColor base, float f) const
{
    // Zero volts over a full scale of 0 gives NaN, which would pass through the comparisons below
    // and make the conversion to int undefined. It counts as 0 V.
    if (std::isnan(f))
        f = 0.0f;
    if (ColourByGroup) {
        const TColor rgb = ResolveColour(base);
        auto tint = [f](int c) {
            // White at 0, the channel's own value at 1. For c = 128 and f = 0.5 this is 255 - 63.5
            // = 191.5, stored as 191. The clamp holds negative fractions at white and stops those
            // above 1 from leaving the byte range.
            const double v = 255.0 - static_cast<double>(f) * (255 - c);
            return static_cast<int>(std::clamp(v, 0.0, 255.0));
        };
        return RgbColour(tint(RedOf(rgb)), tint(GreenOf(rgb)), tint(BlueOf(rgb)));
    }
    if (f <= 0.0f)
        return RgbColour(255, 255, 255);
    // Above full scale the map would run off its red end; such voltages show as full scale.
    if (f >= 1.0f)
        return RgbColour(255, 0, 0);
    // Spreads the fraction backwards over five ramps of 256 steps: red to yellow, green, cyan,
    // blue, magenta. f = 0.5 gives t = 640, in the third ramp, hence (0, 255, 128); f = 0.25 gives
    // t = 960, in the fourth, hence (0, 63, 255).
    const double t = (1.0 - static_cast<double>(f)) * 1280.0;
    int r = 255;
    int g = 0;
    int b = 0;
    if (t < 255) {
        g = Component(t);
    } else {
        g = 255;
        if (t < 511) {
            r = Component(255 - (t - 256));
        } else {
            r = 0;
            if (t < 767) {
                b = Component(t - 512);
            } else {
                b = 255;
                if (t < 1023) {
                    g = Component(255 - (t - 768));
                } else {
                    g = 0;
                    r = Component(t - 1024);
                }
            }
        }
    }
    return RgbColour(r, g, b);
}

// Weighs green most and blue least, as the eye does; the sum reaches 2550 for white and the switch
// lies about halfway. Yellow gives 2295 and takes black text, pure red gives 765 and takes white.
TColor TActuatorPlot::ContrastColour(TColor c)
{
    const TColor rgb = ResolveColour(c);
    return BlueOf(rgb) + 3 * RedOf(rgb) + 6 * GreenOf(rgb) < 1280 ? clWhite : clBlack;
}

// s is the distance between the left and right corners. The factor 0.433 is a quarter of the
// square root of 3, which makes the sides equal: s = 40 gives corners 20 out and flat edges about
// 17 above and below. The outline uses the pen the caller has set.
void TActuatorPlot::DrawHexagon(QPainter& canvas, int cx, int cy, int s, TColor colour)
{
    const int a = Near(0.5 * s);
    const int h = Near(0.433 * s);
    const int q = Near(0.25 * s);
    const QPoint points[] = {
        {cx - a, cy}, {cx - q, cy + h}, {cx + q, cy + h}, {cx + a, cy}, {cx + q, cy - h}, {cx - q, cy - h},
    };
    canvas.setBrush(ToQColor(colour));
    canvas.drawPolygon(points, 6);
}

// Pixels per mirror unit, with the divisor 1.05 leaving a margin round the mirror: a diameter of
// 40 in a field 420 wide and high gives 10. Without a mirror or a finite positive diameter, scale
// is left alone; when the result itself is not finite, scale has already been overwritten.
bool TActuatorPlot::PlotScale(int width, int height, float& scale) const
{
    if (Mirror == nullptr)
        return false;
    const double d = Mirror->Diameter;
    // Written as a negation so that a NaN diameter is refused too.
    if (!(d > 0.0) || !std::isfinite(d))
        return false;
    scale = static_cast<float>(std::min(width, height) / (d * 1.05));
    return std::isfinite(scale);
}

// Clears the field, fits the mirror to it, draws the mirror's outline and then the shapes on top.
// Without shapes the image is left untouched, not cleared.
void TActuatorPlot::DrawPlot(QImage& box)
{
    if (ShapeCount() <= 0 || box.isNull())
        return;
    const int w = box.width();
    const int h = box.height();
    PlotCanvas canvas(box, Texts);
    canvas.SetBrushColour(clBtnFace);
    canvas.FillRect(0, 0, w, h);
    // PlotScale works on a local copy, so a failed fit leaves the member Scale at its last good
    // value.
    float scale = Scale;
    if (!PlotScale(w, h, scale))
        return; // a mirror without a usable diameter shows an empty field
    Scale = scale;
    const int cx0 = Half(w);
    const int cy0 = Half(h);

    canvas.SetBrushColour(clAppWorkSpace);
    // Mirror can be used without a check here because PlotScale has refused a null one.
    const double r = Mirror->Diameter * Scale * 0.5;
    const int x1 = TruncPixel(cx0 - r);
    const int y1 = TruncPixel(cy0 - r);
    const int x2 = TruncPixel(cx0 + r);
    const int y2 = TruncPixel(cy0 + r);
    if (LayoutKind == Rect)
        canvas.Rectangle(x1, y1, x2, y2);
    else
        canvas.Ellipse(x1, y1, x2, y2);

    // Runs backwards so that lower numbers end up on top. A ring also paints its hole, so a shape
    // inside it stays visible if its number is lower than the ring's.
    for (int i = ShapeCount() - 1; i >= 0; --i) {
        int g = Groups != nullptr ? Groups->GroupOfActuator(i) : 0;
        // A group outside the eight colours is treated as no group, which keeps the array access
        // in range.
        if (g < 0 || g >= 8)
            g = 0;
        const TActuatorInfo& shape = Shapes[static_cast<std::size_t>(i)];
        const TColor colour = VoltageColour(GroupColours[static_cast<std::size_t>(g)], shape.Voltage / FullScale);
        DrawShape(canvas, shape, cx0, cy0, colour);
    }
}

// Draws one shape in colour, then its number (counted from 1) and voltage. Each case also sets the
// label offsets dx1, dy1 for the number and dx2, dy2 for the voltage, measured from px, py. Relies
// on the Scale that DrawPlot has just set.
void TActuatorPlot::DrawShape(PlotCanvas& canvas, const TActuatorInfo& shape, int cx0, int cy0, TColor colour)
{
    // A negative kind marks a slot with nothing to draw, labels included.
    if (shape.Kind < 0)
        return;
    const int cx = cx0 + Near(Scale * shape.X);
    const int cy = cy0 + Near(Scale * shape.Y);
    canvas.SetBrushColour(colour);
    canvas.SetFontSize(LabelPoints);
    canvas.SetFontColour(ContrastColour(colour));
    const QString text1 = QString::number(shape.Number + 1);
    const QString text2 = QString::number(shape.Voltage) + QLatin1Char('V');
    const int w1 = canvas.TextWidth(text1);
    const int t1 = canvas.TextHeight(text1);
    const int w2 = canvas.TextWidth(text2);
    const int t2 = canvas.TextHeight(text2);
    const int s1 = Near(Scale * shape.Size1);
    const int s2 = Near(Scale * shape.Size2);
    const int s3 = Near(Scale * shape.Size3);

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
        // The frame takes the brush colour, so the brush turns black after the fill.
        canvas.SetBrushColour(clBlack);
        canvas.FrameRect(cx - hw, cy - hh, cx + hw, cy + hh);
        // Puts the labels side by side, the voltage ending 2 pixels left of the centre and the
        // number starting 2 pixels right of it. hw and hh are half sizes, so the labels together
        // must fit in half the width.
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
        // The hole is painted in the field's background colour over the filled disc, so the order
        // of the two ellipses matters.
        canvas.SetBrushColour(clBtnFace);
        canvas.Ellipse(cx - ri, cy - ri, cx + ri, cy + ri);
        dx2 = 5 - w2;
        // Centres the text in the upper band of the ring: radii 40 and 60 with text 10 high give
        // -55, so it spans 45 to 55 above the centre.
        dy2 = -Half(ri + ro + t2);
        dx1 = 15 - w1;
        dy1 = -Half(ri + ro + t1);
        break;
    }
    case QuarterRing: {
        // Labels are placed from the mirror's centre, since X and Y serve here just to choose the
        // quadrant.
        px = cx0;
        py = cy0;
        const int ri = Half(s1);
        const int ro = Half(s2);
        const int g = Quarter(s3);
        // Offset along both axes to the middle of the band: 0.35 times the sum of the radii, which
        // on the diagonal is about half that sum. Radii 40 and 60 give 35, about 49.5 from the
        // centre. The fill and the labels both use it.
        const int m = (ri + ro) * 7 / 20;
        // These signs stand for positive X with negative Y, and also for a shape with a zero
        // coordinate, which none of the tests below match.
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
        // Without an inner radius the piece is a wedge, and its straight edges meet at a corner g
        // away from both axes. Otherwise they run from the inner arc to the outer one.
        if (ri == 0) {
            canvas.Line(cx0 + sx * g, cy0 + sy * g, cx0 + sx * g, cy0 + sy * ro);
            canvas.Line(cx0 + sx * g, cy0 + sy * g, cx0 + sx * ro, cy0 + sy * g);
        } else {
            canvas.Line(cx0 + sx * g, cy0 + sy * ri, cx0 + sx * g, cy0 + sy * ro);
            canvas.Line(cx0 + sx * ri, cy0 + sy * g, cx0 + sx * ro, cy0 + sy * g);
        }
        // Has to come after the arcs and edges, which form the outline the fill is to stay within.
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
        break;
    }
    }

    canvas.SetBrushColour(clWhite);
    // A clear brush lets the shape's colour show behind the text; it is switched back below.
    canvas.SetBrushClear(true);
    canvas.TextOut(px + dx1, py + dy1, text1);
    canvas.TextOut(px + dx2, py + dy2, text2);
    canvas.SetBrushClear(false);
}

// Shows the eight group colours as cells, or the voltage scale from 0 to full scale, depending on
// the colour map in use.
void TActuatorPlot::DrawLegend(QImage& box)
{
    if (box.isNull())
        return;
    const int w = box.width();
    const int h = box.height();
    PlotCanvas canvas(box, Texts);
    canvas.SetFontSize(LegendPoints);
    canvas.SetFontColour(clWhite);
    canvas.SetBrushColour(clWhite);
    canvas.FillRect(0, 0, w, h);

    if (ColourByGroup) {
        // The division is in whole pixels: a width of 100 gives cells of 12, and the 4 pixels left
        // over at the right stay white.
        const float cell = static_cast<float>(w / 8);
        int left = 0;
        int right = TruncPixel(cell);
        auto centred = [&](const QString& text) {
            canvas.TextOut(TruncPixel(left + cell * 0.5 - Half(canvas.TextWidth(text))),
                           Half(h) - Half(canvas.TextHeight(text)), text);
        };
        for (int g = 1; g <= 7; ++g) {
            const TColor colour = GroupColours[static_cast<std::size_t>(g)];
            canvas.SetBrushColour(colour);
            canvas.SetFontColour(ContrastColour(colour));
            canvas.FillRect(left, 0, right, h);
            QString text = QStringLiteral("Group %1").arg(g);
            // Shortens the label in two steps until it fits its cell: "Group 3", "Grp 3", "3".
            if (Half(canvas.TextWidth(text)) > cell * 0.5f)
                text = QStringLiteral("Grp %1").arg(g);
            if (Half(canvas.TextWidth(text)) > cell * 0.5f)
                text = QString::number(g);
            centred(text);
            left = TruncPixel(g * cell);
            right = TruncPixel((g + 1) * cell);
        }
        const TColor others = GroupColours[0];
        canvas.SetBrushColour(others);
        canvas.SetFontColour(ContrastColour(others));
        canvas.FillRect(left, 0, right, h);
        centred(QStringLiteral("others"));
        return;
    }

    // Avoids dividing by zero below. The member itself is changed, so later drawing also works
    // with a full scale of 1 V.
    if (FullScale == 0.0f)
        FullScale = 1.0f;
    const float px = w / FullScale;
    int left = 0;
    int right = TruncPixel(px);
    for (int v = 0; v < FullScale; ++v) {
        canvas.SetBrushColour(VoltageColour(GroupColours[0], v / FullScale));
        canvas.FillRect(left, 0, right, h);
        left = TruncPixel(v * px);
        right = TruncPixel((v + 1) * px);
    }
    canvas.SetBrushClear(true);
    canvas.TextOut(5, 0, QStringLiteral("0V"));
    char text[64];
    // The largest float has 39 digits before the point, so the buffer holds any value. The width
    // of 4 pads short ones with blanks.
    std::snprintf(text, sizeof text, "%4.0fV", static_cast<double>(FullScale));
    const QString full = QString::fromLatin1(text);
    // After the loop, right stands at the image's right edge for a whole-volt full scale, and the
    // text ends 5 pixels before it.
    canvas.TextOut(right - (canvas.TextWidth(full) + 5), 0, full);
    canvas.SetBrushClear(false);
}

// Stacks the extras from the top in cells three quarters of the width high, an eighth apart: a
// width of 80 puts them at 0, 70 and 140. The image is not cleared first, so the gaps keep what
// was there.
void TActuatorPlot::DrawExtras(QImage& box)
{
    if (ExtraCount() <= 0 || box.isNull())
        return;
    const int w = box.width();
    const int cell = (3 * w) / 4;
    const int gap = w / 8;
    PlotCanvas canvas(box, Texts);
    canvas.SetFontSize(LegendPoints);
    for (int j = 0; j < ExtraCount(); ++j) {
        const int top = j * (cell + gap);
        const int volts = ExtraVoltages[static_cast<std::size_t>(j)];
        const TColor colour = VoltageColour(GroupColours[0], volts / FullScale);
        canvas.SetBrushColour(colour);
        canvas.SetFontColour(ContrastColour(colour));
        canvas.Rectangle(0, top, w, top + cell);
        canvas.SetBrushColour(clWhite);
        canvas.SetBrushClear(true);
        const QString voltage = QString::number(volts) + QLatin1Char('V');
        canvas.TextOut(Half(w) - Half(canvas.TextWidth(voltage)), top + Half(cell) - canvas.TextHeight(voltage), voltage);
        const QString name = j == 0 ? QStringLiteral("Surface") : QStringLiteral("M%1").arg(j);
        canvas.TextOut(Half(w) - Half(canvas.TextWidth(name)), top + Half(cell), name);
        canvas.SetBrushClear(false);
    }
}

// Keeps the bare pointer, which RefreshDisplays later calls through, so a view must be
// unregistered before it is destroyed. A view registered twice is repainted twice.
void TActuatorPlot::RegisterView(PlotViewKind kind, PlotView* view)
{
    if (view != nullptr)
        Views.push_back({kind, view});
}

// Removes all entries of the view, whatever kind they were registered under; an unknown view
// changes nothing.
void TActuatorPlot::UnregisterView(PlotView* view)
{
    std::erase_if(Views, [view](const RegisteredView& r) { return r.View == view; });
}

void TActuatorPlot::RefreshDisplays()
{
    // Iterates over a copy, so that a Repaint which registers or unregisters a view cannot
    // invalidate the loop.
    const std::vector<RegisteredView> views = Views;
    for (const PlotViewKind kind : {PlotViewKind::Plot, PlotViewKind::Legend, PlotViewKind::Extras})
        for (const RegisteredView& r : views)
            if (r.Kind == kind && r.View->IsVisible())
                r.View->Repaint();
    // Cleared last and regardless of visibility: a request raised during the repaints is dropped,
    // and hidden views are not remembered as outdated.
    NeedsRedraw = false;
}

// Just flips the mode and asks for a redraw; the new colours appear at the next RefreshDisplays.
void TActuatorPlot::ToggleColourMap()
{
    ColourByGroup = !ColourByGroup;
    NeedsRedraw = true;
}
