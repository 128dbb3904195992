// SingularValuePlot: the control matrix's singular values as bars on a log scale, the kept marked.
#pragma once

#include <QWidget>

#include <vector>

// Bars for the values in the order given (largest first, as the decomposition gives them), the
// first Kept in colour and the rest grey, with a dashed line after the last one kept. A value
// that is zero or negative has no bar.
class SingularValuePlot : public QWidget {
    Q_OBJECT
public:
    explicit SingularValuePlot(QWidget* parent = nullptr);

    void Show(std::vector<double> values, int kept);
    const std::vector<double>& Values() const { return Shown; }
    int Kept() const { return KeptCount; }

    // The bars' area in a view of this size, and the decades its log axis spans for these values.
    static QRect BarArea(QSize view);
    static std::pair<int, int> Decades(const std::vector<double>& values);

    static inline const QColor KeptColour{40, 110, 220};
    static inline const QColor DroppedColour{185, 185, 185};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> Shown;
    int KeptCount = 0;
};
