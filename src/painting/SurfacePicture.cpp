// SurfacePicture: drawing the surface map, colour bar and Zernike chart with QPainter.
#include "painting/SurfacePicture.h"

#include "surface/SurfaceWorker.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// Viridis at eight stops; the colour between them is linear.
constexpr int Stops = 8;
// Each row holds red, green and blue bytes, from the low end of the range to the high end.
// SurfaceColour reads rows i and i + 1, so the number of rows has to match Stops.
constexpr unsigned char Ramp[Stops][3] = {{68, 1, 84},    {70, 50, 127},  {54, 92, 141},  {39, 127, 142},
                                          {31, 161, 135}, {74, 194, 109}, {159, 218, 58}, {253, 231, 37}};

constexpr double Micrometre = 1e6;

// The range the colours span: the surface's, widened to a nanometre when it is flat.
void Range(const SurfaceFrame& frame, double& low, double& high) {
    // Both ends start at the mean, so they are set even when every point is NaN; the loop then
    // only pushes them outwards.
    low = frame.Statistics.Mean;
    high = low;
    for (double v : frame.Surface)
        if (!std::isnan(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // A flat surface at 2e-9 gets 1.5e-9 to 2.5e-9 and is painted in the middle colour. The gap
    // also keeps DrawSurfaceView from dividing by zero when it places the ticks.
    if (high - low < 1e-9) {
        const double mid = 0.5 * (low + high);
        low = mid - 0.5e-9;
        high = mid + 0.5e-9;
    }
}

QString Micrometres(double value) {
    return QString::number(value, 'g', 4);
}

} // namespace

QRgb SurfaceColour(double fraction) {
    // NaN becomes 0 first, because clamp passes it through and converting it to int is undefined.
    // A fraction of 0.5 gives f = 3.5, so i = 3 and t = 0.5: halfway between (39, 127, 142) and
    // (31, 161, 135), rounded to (35, 144, 139).
    const double f = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0) * (Stops - 1);
    // At fraction 1, f is 7; holding i at 6 makes t = 1, which yields the last stop without
    // reading past the table.
    const int i = std::min(static_cast<int>(f), Stops - 2);
    const double t = f - i;
    auto mix = [&](int c) {
        return static_cast<int>(std::lround(Ramp[i][c] + t * (Ramp[i + 1][c] - Ramp[i][c])));
    };
    return qRgb(mix(0), mix(1), mix(2));
}

QImage SurfaceMapImage(const SurfaceGrid& grid, std::span<const double> surface, double low, double high) {
    QImage image(grid.Size, grid.Size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the loop writes only points that have a value, so the
    // rest need this fill.
    image.fill(Qt::transparent);
    const double span = high > low ? high - low : 1.0;
    for (int r = 0; r < grid.Size; ++r) {
        // The cast relies on Format_ARGB32, which stores one QRgb per pixel.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = 0; c < grid.Size; ++c) {
            const std::size_t p = static_cast<std::size_t>(r * grid.Size + c);
            // The size test comes first: a surface shorter than the grid leaves its remaining
            // points transparent instead of being read past its end.
            if (p < surface.size() && grid.Inside[p] && !std::isnan(surface[p]))
                line[c] = SurfaceColour((surface[p] - low) / span);
        }
    }
    return image;
}

std::vector<double> SurfaceTicks(double low, double high, int count) {
    std::vector<double> ticks;
    // Written as a negation so that a NaN bound also ends here, with no ticks.
    if (!(high > low) || count < 1)
        return ticks;
    const double raw = (high - low) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Used when 1, 2 and 5 all fall short: a raw spacing of 0.7 has power 0.1 and gets step 1. For
    // -1 to 1 with count 5, raw is 0.4, the step 0.5 and the ticks -1, -0.5, 0, 0.5 and 1.
    double step = 10.0 * power;
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    // The small tolerance keeps a last tick that repeated addition has carried just past high.
    // Sums that should be zero are stored as exactly 0, so no label shows a tiny remainder.
    for (double t = std::ceil(low / step) * step; t <= high + 1e-9 * step; t += step)
        ticks.push_back(std::abs(t) < 1e-9 * step ? 0.0 : t);
    return ticks;
}

void DrawSurfaceView(QPainter& painter, const QRect& area, const SurfaceFrame* frame) {
    painter.fillRect(area, Qt::white);
    if (frame == nullptr || !frame->Source)
        return;
    const SurfaceGrid& grid = frame->Source->Model->Grid();
    double low = 0.0, high = 0.0;
    Range(*frame, low, high);

    const QFontMetrics metrics(painter.font());
    const int labelWidth = metrics.horizontalAdvance("-0.0000") + 8;
    const int barWidth = 16;
    // A line above the picture for the unit; map, gap, bar and labels centred across the area.
    const int top = area.top() + metrics.height() + 4;
    // The map is the largest square that fits both ways. With an area of 400 by 300 at the origin,
    // a font height of 16 and a labelWidth of 50, top is 20 and side is min(275, 314) = 275; left
    // becomes 23. An area too small gives side 0.
    const int side =
        std::max(0, std::min(area.bottom() - top - 4, area.width() - labelWidth - barWidth - 20));
    const int left = area.left() + std::max(4, (area.width() - side - 12 - barWidth - labelWidth) / 2);
    const QRect map(left, top, side, side);
    // Without smoothing each grid point stays a block of one colour, and the transparent rim does
    // not blend into its neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(map, SurfaceMapImage(grid, frame->Surface, low, high));
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    if (frame->Source->Model->Mirror().Square)
        painter.drawRect(map);
    else
        painter.drawEllipse(map);

    // The colour bar: high at the top.
    const QRect bar(map.right() + 12, map.top(), barWidth, side);
    for (int y = 0; y < bar.height(); ++y) {
        // The colour is taken at the middle of the pixel row, so the top row of a 200 pixel bar
        // shows 0.9975.
        const double f = 1.0 - (y + 0.5) / std::max(bar.height(), 1);
        painter.setPen(QColor(SurfaceColour(f)));
        painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
    }
    painter.setPen(Qt::black);
    painter.drawRect(bar);
    const double lowUm = low * Micrometre;
    const double highUm = high * Micrometre;
    // The ticks are computed in micrometres, not metres, so that the printed numbers are the round
    // ones; about one per 40 pixels.
    for (double t : SurfaceTicks(lowUm, highUm, std::max(2, side / 40))) {
        const int y =
            bar.bottom() - static_cast<int>(std::lround((t - lowUm) / (highUm - lowUm) * bar.height()));
        painter.drawLine(bar.right(), y, bar.right() + 4, y);
        painter.drawText(QPoint(bar.right() + 7, y + metrics.ascent() / 2), Micrometres(t));
    }
    painter.drawText(QPoint(bar.left(), area.top() + metrics.ascent() + 1), QString::fromUtf8("\u00b5m"));
}

void DrawZernikeChart(QPainter& painter, const QRect& area, const std::array<double, 12>& micrometres) {
    painter.fillRect(area, Qt::white);
    const QFontMetrics metrics(painter.font());
    const int captionHeight = metrics.height() * 2 + 4;
    const QRect plot(area.left() + 4, area.top() + metrics.height() + 2, area.width() - 8,
                     std::max(10, area.height() - captionHeight - metrics.height() - 4));
    double largest = 0.0;
    for (double v : micrometres)
        largest = std::max(largest, std::abs(v));
    // With all terms zero the scale would divide by zero; the title then reads 1.
    if (largest <= 0.0)
        largest = 1.0;
    const int zero = plot.top() + plot.height() / 2;
    // The largest term stops two pixels short of the plot's edge. With a plot 104 high and a
    // largest term of 0.2 the scale is 250, so -0.1 hangs 25 pixels below the zero line.
    const double scale = (plot.height() / 2 - 2) / largest;
    painter.setPen(Qt::gray);
    painter.drawLine(plot.left(), zero, plot.right(), zero);
    const int n = static_cast<int>(micrometres.size());
    const double cell = plot.width() / static_cast<double>(n);
    for (int k = 0; k < n; ++k) {
        const double v = micrometres[static_cast<std::size_t>(k)];
        const int left = plot.left() + static_cast<int>(k * cell + cell * 0.2);
        const int width = std::max(2, static_cast<int>(cell * 0.6));
        const int height = static_cast<int>(std::lround(std::abs(v) * scale));
        // A term of zero still gets one pixel, so its place stays visible.
        const QRect barRect(left, v >= 0 ? zero - height : zero, width, std::max(height, 1));
        painter.fillRect(barRect, v >= 0 ? QColor(31, 119, 180) : QColor(214, 39, 40));
        painter.setPen(Qt::black);
        const QRect caption(plot.left() + static_cast<int>(k * cell), plot.bottom() + 2,
                            static_cast<int>(cell), captionHeight);
        // Captions are looked up by position, so the values must come in the order of
        // ZernikeTerms.
        painter.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromLatin1(ZernikeTerms[static_cast<std::size_t>(k)].Caption));
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(area.left() + 4, area.top(), area.width() - 8, metrics.height()), Qt::AlignLeft,
                     QString::fromUtf8("Zernike terms (\u00b5m RMS), scale \u00b1") + Micrometres(largest));
}
