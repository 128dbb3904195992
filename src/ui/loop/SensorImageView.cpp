// SensorImageView: painting the frame, the sub-apertures, the arrows and the peak.
#include "ui/loop/SensorImageView.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int CaptionHeight = 18;
const QColor LitColour(60, 220, 60);
const QColor UnlitWash(150, 150, 150, 170);
const QColor ArrowColour(255, 200, 0);
const QColor PeakColour(255, 60, 60);

bool FrameComplete(const CameraFrame& frame) {
    return frame.Width > 0 && frame.Height > 0 &&
           frame.Pixels.size() ==
               static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height);
}

void DrawArrow(QPainter& painter, QPointF from, QPointF to) {
    painter.drawLine(from, to);
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (length < 3.0)
        return;
    // A head a third of the shaft at most, so a short arrow stays an arrow.
    const double head = std::min(6.0, length / 3.0);
    const QPointF unit = d / length;
    const QPointF across(-unit.y(), unit.x());
    QPainterPath tip;
    tip.moveTo(to);
    tip.lineTo(to - unit * head + across * head * 0.5);
    tip.lineTo(to - unit * head - across * head * 0.5);
    tip.closeSubpath();
    painter.fillPath(tip, painter.pen().color());
}

} // namespace

SensorImageView::SensorImageView(QWidget* parent) : QWidget(parent) {
    setObjectName("loopSensorImage");
    setMinimumSize(220, 220);
}

void SensorImageView::Show(SensorImage image) {
    Image = std::move(image);
    update();
}

QTransform SensorImageView::FrameToView(QSize view, int frameWidth, int frameHeight) {
    if (frameWidth <= 0 || frameHeight <= 0)
        return {};
    const double width = view.width();
    const double height = std::max(1, view.height() - CaptionHeight);
    const double scale = std::min(width / frameWidth, height / frameHeight);
    const double left = (width - scale * frameWidth) / 2.0;
    const double top = CaptionHeight + (height - scale * frameHeight) / 2.0;
    return QTransform(scale, 0.0, 0.0, scale, left, top);
}

double SensorImageView::ArrowFactorFor(const std::vector<SensorImageBox>& boxes) {
    double worst = 0.0; // the longest shift as a fraction of its box
    for (const SensorImageBox& box : boxes) {
        const double size = std::min(box.Width, box.Height);
        const double shift = std::hypot(box.MeasuredX - box.ReferenceX, box.MeasuredY - box.ReferenceY);
        if (box.Lit && size > 0.0 && std::isfinite(shift))
            worst = std::max(worst, shift / size);
    }
    double best = 1.0;
    for (double decade = 1.0; decade <= 1000.0; decade *= 10.0)
        for (const double step : {1.0, 2.0, 5.0})
            if (step * decade <= 1000.0 && step * decade * worst <= 1.0)
                best = step * decade;
    return best;
}

QString SensorImageView::Caption() const {
    const CameraFrame& frame = Image.Frame;
    if (!FrameComplete(frame))
        return "No camera image";
    QString text = QString("%1 x %2, frame %3").arg(frame.Width).arg(frame.Height).arg(frame.Number);
    if (Image.FocalSpot)
        return text + "; focal spot, peak marked";
    if (Image.Boxes.empty())
        return text;
    const auto lit =
        std::count_if(Image.Boxes.begin(), Image.Boxes.end(), [](const auto& b) { return b.Lit; });
    return text + QString::fromUtf8("; %1 of %2 lit; arrows %3\u00d7")
                      .arg(lit)
                      .arg(Image.Boxes.size())
                      .arg(Image.ArrowFactor, 0, 'g', 3);
}

void SensorImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(QRect(4, 0, width() - 8, CaptionHeight), Qt::AlignLeft | Qt::AlignVCenter, Caption());
    const CameraFrame& frame = Image.Frame;
    if (!FrameComplete(frame))
        return;
    const QTransform toView = FrameToView(size(), frame.Width, frame.Height);
    const QImage picture(frame.Pixels.data(), frame.Width, frame.Height, frame.Width,
                         QImage::Format_Grayscale8);
    painter.drawImage(toView.mapRect(QRectF(0, 0, frame.Width, frame.Height)), picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (Image.FocalSpot)
        DrawPeak(painter, toView);
    else
        DrawBoxes(painter, toView);
}

void SensorImageView::DrawBoxes(QPainter& painter, const QTransform& toView) const {
    for (const SensorImageBox& box : Image.Boxes) {
        const QRectF area = toView.mapRect(QRectF(box.X, box.Y, box.Width, box.Height));
        if (!box.Lit) {
            painter.fillRect(area, UnlitWash);
            painter.setPen(QPen(Qt::gray, 1.0, Qt::DotLine));
            painter.drawRect(area);
            continue;
        }
        painter.setPen(QPen(LitColour, 1.0));
        painter.drawRect(area);
    }
    painter.setPen(QPen(ArrowColour, 2.0));
    for (const SensorImageBox& box : Image.Boxes) {
        if (!box.Lit)
            continue;
        const QPointF reference(box.ReferenceX, box.ReferenceY);
        const QPointF shift = QPointF(box.MeasuredX, box.MeasuredY) - reference;
        DrawArrow(painter, toView.map(reference), toView.map(reference + shift * Image.ArrowFactor));
    }
}

void SensorImageView::DrawPeak(QPainter& painter, const QTransform& toView) const {
    const CameraFrame& frame = Image.Frame;
    const auto peak = std::max_element(frame.Pixels.begin(), frame.Pixels.end());
    const auto index = static_cast<int>(peak - frame.Pixels.begin());
    const QPointF centre = toView.map(QPointF(index % frame.Width + 0.5, index / frame.Width + 0.5));
    painter.setPen(QPen(PeakColour, 1.5));
    constexpr double Arm = 10.0, Gap = 3.0;
    painter.drawLine(centre + QPointF(-Arm, 0), centre + QPointF(-Gap, 0));
    painter.drawLine(centre + QPointF(Gap, 0), centre + QPointF(Arm, 0));
    painter.drawLine(centre + QPointF(0, -Arm), centre + QPointF(0, -Gap));
    painter.drawLine(centre + QPointF(0, Gap), centre + QPointF(0, Arm));
    painter.drawText(centre + QPointF(Arm + 2, -Arm), QString("peak %1").arg(*peak));
}
