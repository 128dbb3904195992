// LoopHistoryPlot: the residual wavefront RMS and the Strehl ratio over the loop's iterations.
#pragma once

#include <QWidget>

#include <vector>

struct LoopHistoryPoint {
    long long Iteration = 0;
    double ResidualRmsUm = 0.0; // NaN when the sensor could not tell
    double Strehl = 0.0;
};

// Two small plots one above the other with a shared iteration axis: the residual in micrometres
// (from 0 to the largest value shown) and the Strehl ratio (0 to 1). Points that are not numbers
// break the curve.
class LoopHistoryPlot : public QWidget {
    Q_OBJECT
public:
    explicit LoopHistoryPlot(QWidget* parent = nullptr);

    void Show(std::vector<LoopHistoryPoint> points);
    const std::vector<LoopHistoryPoint>& Shown() const { return Points; }

    // The plotting areas of the two curves in a view of this size.
    static QRect ResidualArea(QSize view);
    static QRect StrehlArea(QSize view);
    // The top of the residual axis for these points (a round number above the largest).
    static double ResidualTop(const std::vector<LoopHistoryPoint>& points);

    static inline const QColor ResidualColour{40, 110, 220};
    static inline const QColor StrehlColour{220, 90, 30};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<LoopHistoryPoint> Points;
};
