// SurfacePaintBox: painting through the drawing function.
#include "ui/surface/SurfacePaintBox.h"

#include <QPainter>

// Keeps the drawing function and calls it on each paint event with the whole box's rectangle; an
// empty function would throw there.
SurfacePaintBox::SurfacePaintBox(const QString& name, std::function<void(QPainter&, const QRect&)> draw,
                                 QWidget* parent)
    : QWidget(parent), Draw(std::move(draw)) {
    setObjectName(name);
}

void SurfacePaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter, rect());
}
