// LoopHistoryPlot: painting the two curves with their axes and captions.
#include "ui/loop/LoopHistoryPlot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int Left = 46, Right = 10, Caption = 16, Bottom = 18, Gap = 4;

// The first round number (1, 2 or 5 times a power of ten) at or above value.
double RoundUp(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0})
        if (step * power >= value * (1.0 - 1e-12))
            return step * power;
    return 10.0 * power;
}

struct Span {
    long long First = 0, Last = 1;
};

Span Iterations(const std::vector<LoopHistoryPoint>& points) {
    if (points.empty())
        return {};
    Span span{points.front().Iteration, points.back().Iteration};
    if (span.Last <= span.First)
        span.Last = span.First + 1;
    return span;
}

void DrawCurve(QPainter& painter, const QRect& area, const std::vector<LoopHistoryPoint>& points, Span span,
               double top, double LoopHistoryPoint::*value, const QColor& colour) {
    QPainterPath path;
    bool open = false;
    for (const LoopHistoryPoint& point : points) {
        const double v = point.*value;
        if (!std::isfinite(v)) {
            open = false;
            continue;
        }
        const double x = area.left() +
                         area.width() * double(point.Iteration - span.First) / double(span.Last - span.First);
        const double y = area.bottom() - area.height() * std::clamp(v / top, 0.0, 1.0);
        if (open)
            path.lineTo(x, y);
        else
            path.moveTo(x, y);
        open = true;
        if (points.size() == 1)
            path.addEllipse(QPointF(x, y), 2.5, 2.5);
    }
    painter.setPen(QPen(colour, 2.0));
    painter.drawPath(path);
}

// The caption above the area, its frame, and the values at the top and bottom of its axis.
void DrawAxes(QPainter& painter, const QRect& area, const QString& caption, const QColor& colour, double top,
              int decimals) {
    painter.setPen(colour);
    painter.drawText(QRect(area.left(), area.top() - Caption, area.width(), Caption),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
    painter.setPen(QColor(170, 170, 170));
    painter.drawRect(area);
    painter.drawLine(area.left(), area.center().y(), area.right(), area.center().y());
    painter.setPen(Qt::black);
    const auto label = [&](int y, double v) {
        painter.drawText(QRect(0, y - 8, Left - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(v, 'f', decimals));
    };
    label(area.top(), top);
    label(area.center().y(), top / 2.0);
    label(area.bottom(), 0.0);
}

} // namespace

LoopHistoryPlot::LoopHistoryPlot(QWidget* parent) : QWidget(parent) {
    setObjectName("loopHistoryPlot");
    setMinimumSize(240, 200);
}

void LoopHistoryPlot::Show(std::vector<LoopHistoryPoint> points) {
    Points = std::move(points);
    update();
}

QRect LoopHistoryPlot::ResidualArea(QSize view) {
    const int height = std::max(10, (view.height() - 2 * Caption - Bottom - Gap) / 2);
    return {Left, Caption, std::max(10, view.width() - Left - Right), height};
}

QRect LoopHistoryPlot::StrehlArea(QSize view) {
    const QRect residual = ResidualArea(view);
    return {Left, residual.bottom() + 1 + Gap + Caption, residual.width(), residual.height()};
}

double LoopHistoryPlot::ResidualTop(const std::vector<LoopHistoryPoint>& points) {
    double largest = 0.0;
    for (const LoopHistoryPoint& point : points)
        if (std::isfinite(point.ResidualRmsUm))
            largest = std::max(largest, point.ResidualRmsUm);
    return largest > 0.0 ? RoundUp(largest) : 1.0;
}

void LoopHistoryPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect residual = ResidualArea(size());
    const QRect strehl = StrehlArea(size());
    const double top = ResidualTop(Points);
    DrawAxes(painter, residual, QString::fromUtf8("Residual wavefront RMS (\u00b5m)"), ResidualColour, top,
             top < 0.1 ? 3 : 2);
    DrawAxes(painter, strehl, "Strehl ratio", StrehlColour, 1.0, 1);
    const Span span = Iterations(Points);
    painter.setPen(Qt::black);
    const QRect axis(strehl.left(), strehl.bottom() + 2, strehl.width(), Bottom - 2);
    painter.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, QString::number(span.First));
    painter.drawText(axis, Qt::AlignHCenter | Qt::AlignVCenter, "iteration");
    painter.drawText(axis, Qt::AlignRight | Qt::AlignVCenter, QString::number(span.Last));
    if (Points.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    DrawCurve(painter, residual, Points, span, top, &LoopHistoryPoint::ResidualRmsUm, ResidualColour);
    DrawCurve(painter, strehl, Points, span, 1.0, &LoopHistoryPoint::Strehl, StrehlColour);
}
