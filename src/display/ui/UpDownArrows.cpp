// UpDownArrows: two stacked arrow buttons.
#include "display/ui/UpDownArrows.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The parent given to QToolButton owns it, so no button is deleted by hand. With auto-repeat on, a
// held button emits clicked repeatedly, and each one counts as a further step.
QToolButton* MakeArrow(const QString& name, Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFixedSize(17, 11);
    // Pressing an arrow leaves the keyboard focus on the widget that had it.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

UpDownArrows::UpDownArrows(const QString& name, const QString& hint, QWidget* parent)
    : QWidget(parent), UpArrow(MakeArrow(name + "Up", Qt::UpArrow, this)),
      DownArrow(MakeArrow(name + "Down", Qt::DownArrow, this)) {
    setObjectName(name);
    setToolTip(hint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(UpArrow);
    layout->addWidget(DownArrow);
    // Signal is connected to signal, so a click is passed on as Up with no slot or state in
    // between.
    connect(UpArrow, &QToolButton::clicked, this, &UpDownArrows::Up);
    connect(DownArrow, &QToolButton::clicked, this, &UpDownArrows::Down);
}
