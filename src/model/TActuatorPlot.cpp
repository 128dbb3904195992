// TActuatorPlot: filling, values, colour maps and redraw control of the display model.
#include "model/TActuatorPlot.h"

#include "devices/DM.h"

#include <algorithm>
#include <cmath>

namespace {

// Truncates toward zero, then wraps to the low byte instead of clamping: 256 gives 0 and -1 gives
// 255.
int Component(double v) {
    return static_cast<int>(v) & 0xFF;
}

} // namespace

TActuatorPlot::TActuatorPlot()
    : GroupColours{
          RgbColour(128, 128, 128), RgbColour(0, 0, 255), RgbColour(0, 128, 0),   RgbColour(255, 255, 0),
          RgbColour(255, 127, 63),  RgbColour(255, 0, 0), RgbColour(128, 0, 128), RgbColour(255, 127, 191),
      } {}

// Every slot is replaced by a blank one of Kind -1, so earlier shapes and voltages are lost and
// the Add methods must run afterwards. The count also shifts the element numbers of the extra
// channels.
void TActuatorPlot::SetActuatorCount(int n) {
    Shapes.assign(static_cast<std::size_t>(std::max(0, n)), TActuatorInfo{});
}

void TActuatorPlot::SetLayoutKind(int k) {
    LayoutKind = (k >= Circ && k <= QuarterRing) ? k : Circ;
}

void TActuatorPlot::AddCirc(int slot, float x, float y, float d) {
    if (slot < 0 || slot >= ShapeCount())
        return;
    Shapes[static_cast<std::size_t>(slot)] = TActuatorInfo{slot, x, y, d, 0.0f, 0.0f, 0, Circ, true};
}

void TActuatorPlot::AddRect(int slot, float x, float y, float w, float h) {
    if (slot < 0 || slot >= ShapeCount())
        return;
    Shapes[static_cast<std::size_t>(slot)] = TActuatorInfo{slot, x, y, w, h, 0.0f, 0, Rect, true};
}

void TActuatorPlot::AddRing(int slot, float x, float y, float dInner, float dOuter) {
    if (slot < 0 || slot >= ShapeCount())
        return;
    Shapes[static_cast<std::size_t>(slot)] = TActuatorInfo{slot, x, y, dInner, dOuter, 0.0f, 0, Ring, true};
}

void TActuatorPlot::AddQuarterRing(int slot, float x, float y, float dInner, float dOuter, float gap) {
    if (slot < 0 || slot >= ShapeCount())
        return;
    Shapes[static_cast<std::size_t>(slot)] =
        TActuatorInfo{slot, x, y, dInner, dOuter, gap, 0, QuarterRing, true};
}

void TActuatorPlot::SetExtraCount(int n) {
    ExtraVoltages.assign(static_cast<std::size_t>(std::max(0, n)), 0);
}

void TActuatorPlot::SetConnected(int i, bool connected) {
    if (i < 0 || i >= ShapeCount())
        return;
    TActuatorInfo& shape = Shapes[static_cast<std::size_t>(i)];
    shape.Connected = connected;
    if (!connected)
        shape.Voltage = 0;
    NeedsRedraw = true;
}

bool TActuatorPlot::IsConnected(int i) const {
    return i >= 0 && i < ShapeCount() && Shapes[static_cast<std::size_t>(i)].Connected;
}

void TActuatorPlot::SetActuatorVoltages(std::span<const int> v) {
    const std::size_t n = std::min(v.size(), Shapes.size());
    // No electrode carries a voltage given to a slot without a channel; the picture says so.
    for (std::size_t i = 0; i < n; ++i)
        Shapes[i].Voltage = Shapes[i].Connected ? v[i] : 0;
    if (!Shapes.empty())
        NeedsRedraw = true;
}

void TActuatorPlot::SetExtraVoltages(std::span<const int> v) {
    const std::size_t n = std::min(v.size(), ExtraVoltages.size());
    std::copy_n(v.begin(), n, ExtraVoltages.begin());
    if (!ExtraVoltages.empty())
        NeedsRedraw = true;
}

int TActuatorPlot::GetActuatorVoltage(int i) const {
    if (i < 0 || i >= ShapeCount())
        return 0;
    return Shapes[static_cast<std::size_t>(i)].Voltage;
}

int TActuatorPlot::GetExtraVoltage(int element) const {
    // Extras are numbered after the shapes: with 37 shapes, element 38 is extra channel 1, and
    // element 36 is no extra and reads as 0.
    const int j = element - ShapeCount();
    if (j < 0 || j >= ExtraCount())
        return 0;
    return ExtraVoltages[static_cast<std::size_t>(j)];
}

void TActuatorPlot::GetShapeXY(int i, float& x, float& y) const {
    if (i < 0 || i >= ShapeCount())
        return;
    x = Shapes[static_cast<std::size_t>(i)].X;
    y = Shapes[static_cast<std::size_t>(i)].Y;
}

TColor TActuatorPlot::VoltageColour(TColor base, float f) const {
    // NaN would fail both range checks below and reach an integer conversion that is undefined for
    // it, so it is shown as zero.
    if (std::isnan(f))
        f = 0.0f;
    if (ColourByGroup) {
        const TColor rgb = ResolveColour(base);
        auto tint = [f](int c) {
            // Fades from white at f = 0 to the base component at f = 1: c = 55 with f = 0.5 gives
            // 155. Beyond that range the line overshoots, as f = 2 gives -145, hence the clamp.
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
    // t falls from 1280 toward 0 as f rises, and each band of about 256 moves one component while
    // the others stay fixed. For f = 0.5, t is 640, giving red 0, green 255, blue 128; for f =
    // 0.75, t is 320, giving 191, 255, 0.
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

TColor TActuatorPlot::ContrastColour(TColor c) {
    const TColor rgb = ResolveColour(c);
    // The weighted sum reaches 2550 for white, so 1280 is about half. Pure green gives 1530 and
    // gets black, while pure red gives 765 and gets white.
    return BlueOf(rgb) + 3 * RedOf(rgb) + 6 * GreenOf(rgb) < 1280 ? clWhite : clBlack;
}

bool TActuatorPlot::PlotScale(int width, int height, float& scale) const {
    if (Mirror == nullptr)
        return false;
    const double d = Mirror->Diameter;
    // Written as a negated comparison so that a NaN diameter is rejected along with zero and
    // negative ones.
    if (!(d > 0.0) || !std::isfinite(d))
        return false;
    // The factor 1.05 leaves a margin around the mirror on the shorter side: 0.05 m in 525 pixels
    // gives 10000 pixels per metre, so the mirror spans 500.
    scale = static_cast<float>(std::min(width, height) / (d * 1.05));
    // A tiny diameter can still overflow the float. The caller's scale has been written by then,
    // so use it only when the result is true.
    return std::isfinite(scale);
}

double TActuatorPlot::MirrorDiameter() const {
    return Mirror != nullptr ? Mirror->Diameter : 0.0;
}

int TActuatorPlot::GroupOfShape(int i) const {
    const int g = Groups != nullptr ? Groups->GroupOfActuator(i) : 0;
    // Limits the group to the valid indexes of GroupColours; any other number falls back to group
    // 0.
    return g >= 0 && g < 8 ? g : 0;
}

void TActuatorPlot::RegisterView(PlotViewKind kind, PlotView* view) {
    if (view != nullptr)
        Views.push_back({kind, view});
}

void TActuatorPlot::UnregisterView(PlotView* view) {
    // Drops every registration of this view, whatever its kind. The list holds plain pointers, so
    // a view must be unregistered before it is destroyed.
    std::erase_if(Views, [view](const RegisteredView& r) { return r.View == view; });
}

void TActuatorPlot::RefreshDisplays() {
    // Iterates over a copy, since a Repaint that registers or unregisters a view would otherwise
    // invalidate the loop's iterators.
    const std::vector<RegisteredView> views = Views;
    for (const PlotViewKind kind : {PlotViewKind::Plot, PlotViewKind::Legend, PlotViewKind::Extras})
        for (const RegisteredView& r : views)
            if (r.Kind == kind && r.View->IsVisible())
                r.View->Repaint();
    NeedsRedraw = false;
}

void TActuatorPlot::ToggleColourMap() {
    ColourByGroup = !ColourByGroup;
    NeedsRedraw = true;
}
