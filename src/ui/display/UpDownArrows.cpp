// UpDownArrows: two stacked arrow buttons stepping a position within a range.
#include "ui/display/UpDownArrows.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds a pair of small auto-repeating arrow buttons and keeps an integer position inside a
// range. A click goes through Step, which moves and bounds the position, and only then is Up or
// Down emitted. SetRange and SetPosition clamp the position and emit nothing.
QToolButton* MakeArrow(const QString& name, Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFixedSize(17, 11);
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
    connect(UpArrow, &QToolButton::clicked, this, [this] {
        Step(1);
        emit Up();
    });
    connect(DownArrow, &QToolButton::clicked, this, [this] {
        Step(-1);
        emit Down();
    });
}

void UpDownArrows::SetRange(int min, int max) {
    Minimum = min;
    Maximum = std::max(min, max);
    Pos = std::clamp(Pos, Minimum, Maximum);
}

void UpDownArrows::SetPosition(int position) {
    Pos = std::clamp(position, Minimum, Maximum);
}

// Passing an end by one wraps or holds: for 0 to 100 with Wrap set, 100 stepped up gives 0 and 0
// stepped down gives 100. Without Wrap both stay put, yet the signal still follows.
void UpDownArrows::Step(int direction) {
    int next = Pos + direction;
    if (next > Maximum)
        next = Wrap ? Minimum : Maximum;
    else if (next < Minimum)
        next = Wrap ? Maximum : Minimum;
    Pos = next;
}
