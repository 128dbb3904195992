// SurfacePaintBox: a box that paints itself with a drawing function (the surface map, the bars).
#pragma once

#include <QWidget>

#include <functional>

class SurfacePaintBox : public QWidget {
    Q_OBJECT
public:
    SurfacePaintBox(const QString& name, std::function<void(QPainter&, const QRect&)> draw,
                    QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QPainter&, const QRect&)> Draw;
};
