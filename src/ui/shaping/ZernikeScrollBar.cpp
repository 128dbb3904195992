// ZernikeScrollBar: the depth of its own event handling, and a release made by the program.
#include "ui/shaping/ZernikeScrollBar.h"

#include <QMouseEvent>

void ZernikeScrollBar::LetGo() {
    if (repeatAction() == SliderNoAction && !isSliderDown())
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), mapToGlobal(QPointF()), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    mouseReleaseEvent(&release);
}

bool ZernikeScrollBar::event(QEvent* e) {
    ++Depth;
    const bool handled = QScrollBar::event(e);
    --Depth;
    return handled;
}
