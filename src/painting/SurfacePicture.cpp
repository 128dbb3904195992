// SurfacePicture: drawing the surface map, colour bar and Zernike chart with QPainter.
#include "painting/SurfacePicture.h"

#include "surface/SurfacePsf.h"
#include "surface/ZernikeFit.h"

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

std::pair<double, double> SurfaceColourRange(const SurfaceMapView& view, const SurfaceColourScale& scale) {
    double low = 0.0, high = 0.0;
    if (scale.Locked) {
        low = std::min(scale.Low, scale.High);
        high = std::max(scale.Low, scale.High);
    } else {
        bool any = false;
        for (double v : view.Surface)
            if (!std::isnan(v)) {
                const double shown = v * view.Factor;
                low = any ? std::min(low, shown) : shown;
                high = any ? std::max(high, shown) : shown;
                any = true;
            }
    }
    if (scale.Symmetric) {
        const double reach = std::max(std::abs(low), std::abs(high));
        low = -reach;
        high = reach;
    }
    if (high - low < 1e-9) {
        const double mid = 0.5 * (low + high);
        low = mid - 0.5e-9;
        high = mid + 0.5e-9;
    }
    return {low, high};
}

void DrawSurfaceView(QPainter& painter, const QRect& area, const SurfaceMapView& view,
                     const SurfaceColourScale& scale) {
    painter.fillRect(area, Qt::white);
    if (view.Grid == nullptr || view.Grid->Size <= 0)
        return;
    const SurfaceGrid& grid = *view.Grid;
    const auto [low, high] = SurfaceColourRange(view, scale);
    std::vector<double> shown(view.Surface.begin(), view.Surface.end());
    for (double& v : shown)
        v *= view.Factor;

    const QFontMetrics metrics(painter.font());
    const int labelWidth = metrics.horizontalAdvance("-0.0000") + 8;
    const int barWidth = 16;
    // A line above the picture for the title and unit; map, gap, bar and labels centred across.
    const int top = area.top() + metrics.height() + 4;
    const int side =
        std::max(0, std::min(area.bottom() - top - 4, area.width() - labelWidth - barWidth - 20));
    const int left = area.left() + std::max(4, (area.width() - side - 12 - barWidth - labelWidth) / 2);
    const QRect map(left, top, side, side);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(map, SurfaceMapImage(grid, shown, low, high));
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    if (view.Square)
        painter.drawRect(map);
    else
        painter.drawEllipse(map);
    if (view.DrawPupil && grid.HalfWidth > 0.0) {
        // Grid row 0 (the lowest y) is drawn at the top, as the map image is.
        const double perMetre = side / (2.0 * grid.HalfWidth);
        const QPointF centre(map.left() + (view.PupilX + grid.HalfWidth) * perMetre,
                             map.top() + (view.PupilY + grid.HalfWidth) * perMetre);
        QPen pen(Qt::white, 2, Qt::DashLine);
        painter.setPen(pen);
        painter.drawEllipse(centre, view.PupilRadius * perMetre, view.PupilRadius * perMetre);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawEllipse(centre, view.PupilRadius * perMetre, view.PupilRadius * perMetre);
        painter.setPen(Qt::black);
    }

    // The colour bar: high at the top.
    const QRect bar(map.right() + 12, map.top(), barWidth, side);
    for (int y = 0; y < bar.height(); ++y) {
        const double f = 1.0 - (y + 0.5) / std::max(bar.height(), 1);
        painter.setPen(QColor(SurfaceColour(f)));
        painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
    }
    painter.setPen(Qt::black);
    painter.drawRect(bar);
    const double lowUm = low * Micrometre;
    const double highUm = high * Micrometre;
    for (double t : SurfaceTicks(lowUm, highUm, std::max(2, side / 40))) {
        const int y =
            bar.bottom() - static_cast<int>(std::lround((t - lowUm) / (highUm - lowUm) * bar.height()));
        painter.drawLine(bar.right(), y, bar.right() + 4, y);
        painter.drawText(QPoint(bar.right() + 7, y + metrics.ascent() / 2), Micrometres(t));
    }
    painter.drawText(QPoint(bar.left(), area.top() + metrics.ascent() + 1), QString::fromUtf8("\u00b5m"));
    if (!view.Title.isEmpty())
        painter.drawText(QPoint(map.left(), area.top() + metrics.ascent() + 1), view.Title);
}

void DrawPsfView(QPainter& painter, const QRect& area, const PsfImage* psf, bool logarithmic, int span,
                 const QString& reason) {
    painter.fillRect(area, Qt::white);
    const QFontMetrics metrics(painter.font());
    painter.setPen(Qt::black);
    if (psf == nullptr || psf->Size <= 0 ||
        psf->Intensity.size() < static_cast<std::size_t>(psf->Size) * psf->Size) {
        painter.drawText(area.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, reason);
        return;
    }
    const int n = std::clamp(span, 8, psf->Size);
    const int first = psf->Size / 2 - n / 2;
    float peak = 0.0f;
    for (float v : psf->Intensity)
        peak = std::max(peak, v);
    if (!(peak > 0.0f))
        peak = 1.0f;
    constexpr double Decades = 4.0;
    QImage image(n, n, QImage::Format_RGB32);
    for (int r = 0; r < n; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = 0; c < n; ++c) {
            const double v = psf->Intensity[static_cast<std::size_t>(first + r) * psf->Size +
                                            static_cast<std::size_t>(first + c)] /
                             peak;
            const double f =
                logarithmic ? 1.0 + std::log10(std::max(v, std::pow(10.0, -Decades))) / Decades : v;
            line[c] = SurfaceColour(f);
        }
    }
    const int textLines = 2;
    const int side =
        std::max(0, std::min(area.width() - 8, area.height() - metrics.height() * (textLines + 1) - 8));
    const QRect picture(area.left() + (area.width() - side) / 2, area.top() + metrics.height() + 4, side,
                        side);
    painter.drawText(QPoint(area.left() + 4, area.top() + metrics.ascent() + 1),
                     logarithmic ? "PSF (log, 4 decades)" : "PSF (linear)");
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(picture, image);
    painter.drawRect(picture);
    const QString strehl =
        QString("Strehl %1 (Mar\u00e9chal %2)").arg(psf->Strehl, 0, 'f', 3).arg(psf->Marechal, 0, 'f', 3);
    painter.drawText(QRect(area.left(), picture.bottom() + 2, area.width(), metrics.height() * textLines),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, strehl);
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
