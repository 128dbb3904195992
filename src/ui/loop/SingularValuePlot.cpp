// SingularValuePlot: painting the bars, the decades and the cut.
#include "ui/loop/SingularValuePlot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int Left = 46, Right = 10, Caption = 16, Bottom = 18;

} // namespace

SingularValuePlot::SingularValuePlot(QWidget* parent) : QWidget(parent) {
    setObjectName("loopSingularValuePlot");
    setMinimumSize(240, 140);
}

void SingularValuePlot::Show(std::vector<double> values, int kept) {
    Shown = std::move(values);
    KeptCount = std::clamp(kept, 0, static_cast<int>(Shown.size()));
    update();
}

QRect SingularValuePlot::BarArea(QSize view) {
    return {Left, Caption, std::max(10, view.width() - Left - Right),
            std::max(10, view.height() - Caption - Bottom)};
}

std::pair<int, int> SingularValuePlot::Decades(const std::vector<double>& values) {
    double low = INFINITY, high = 0.0;
    for (const double v : values)
        if (v > 0.0 && std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    if (!(high > 0.0))
        return {0, 1};
    const int bottom = static_cast<int>(std::floor(std::log10(low)));
    const int top = std::max(bottom + 1, static_cast<int>(std::ceil(std::log10(high))));
    return {bottom, top};
}

void SingularValuePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect area = BarArea(size());
    const int count = static_cast<int>(Shown.size());
    painter.setPen(Qt::black);
    const QString caption =
        count == 0 ? QString("Singular values: no calibration")
                   : QString("Singular values (log scale): %1 of %2 modes kept").arg(KeptCount).arg(count);
    painter.drawText(QRect(area.left(), 0, area.width(), Caption), Qt::AlignLeft | Qt::AlignVCenter, caption);
    painter.setPen(QColor(170, 170, 170));
    painter.drawRect(area);
    const auto [bottom, top] = Decades(Shown);
    const double decades = top - bottom;
    const auto yOf = [&](double logValue) {
        return area.bottom() - area.height() * (logValue - bottom) / decades;
    };
    // A grid line and a label at each decade (every second one when they crowd).
    const int every = decades > 6 ? 2 : 1;
    for (int d = bottom; d <= top; d += every) {
        const int y = static_cast<int>(std::lround(yOf(d)));
        painter.setPen(QColor(220, 220, 220));
        painter.drawLine(area.left(), y, area.right(), y);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, y - 8, Left - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString("1e%1").arg(d));
    }
    if (count == 0)
        return;
    const double slot = double(area.width()) / count;
    for (int i = 0; i < count; ++i) {
        const double v = Shown[static_cast<std::size_t>(i)];
        if (!(v > 0.0) || !std::isfinite(v))
            continue;
        const double y = std::clamp(yOf(std::log10(v)), double(area.top()), double(area.bottom()));
        const double inset = slot > 4 ? slot * 0.15 : 0.0;
        painter.fillRect(QRectF(area.left() + i * slot + inset, y, slot - 2 * inset, area.bottom() - y),
                         i < KeptCount ? KeptColour : DroppedColour);
    }
    painter.setPen(Qt::black);
    const QRect axis(area.left(), area.bottom() + 2, area.width(), Bottom - 2);
    painter.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, "1");
    painter.drawText(axis, Qt::AlignHCenter | Qt::AlignVCenter, "mode");
    painter.drawText(axis, Qt::AlignRight | Qt::AlignVCenter, QString::number(count));
    if (KeptCount > 0 && KeptCount < count) {
        const double x = area.left() + KeptCount * slot;
        painter.setPen(QPen(Qt::black, 1.0, Qt::DashLine));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
}
