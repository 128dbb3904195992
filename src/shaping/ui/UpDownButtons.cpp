// UpDownButtons: arrow buttons stepping a position within a range.
#include "shaping/ui/UpDownButtons.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Stacks two auto-repeating arrow buttons and turns their clicks into steps of one bounded
// position. Both arrows go through Step, which stores the new value before it emits Clicked, so a
// handler already reads the updated position.
UpDownButtons::UpDownButtons(QWidget* parent) : QWidget(parent), Up(new QToolButton(this)), Down(new QToolButton(this))
{
    Up->setArrowType(Qt::UpArrow);
    Down->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {Up, Down}) {
        button->setAutoRepeat(true);
        button->setFixedSize(17, 11);
        button->setFocusPolicy(Qt::NoFocus);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Up);
    layout->addWidget(Down);
    connect(Up, &QToolButton::clicked, this, [this] { StepUp(); });
    connect(Down, &QToolButton::clicked, this, [this] { StepDown(); });
}

void UpDownButtons::SetRange(int min, int max)
{
    Minimum = min;
    // A max below min collapses the range to min alone, because std::clamp needs ordered bounds.
    Maximum = std::max(min, max);
    Pos = std::clamp(Pos, Minimum, Maximum);
}

void UpDownButtons::SetPosition(int position) { Pos = std::clamp(position, Minimum, Maximum); }

void UpDownButtons::StepUp() { Step(1); }

void UpDownButtons::StepDown() { Step(-1); }

void UpDownButtons::Step(int direction)
{
    int next = Pos + direction;
    // With a range of 0 to 100 and Pos at 100, an up step gives 101, which becomes 0 when wrapping
    // and 100 otherwise; Clicked is emitted either way.
    if (next > Maximum)
        next = Wrap ? Minimum : Maximum;
    else if (next < Minimum)
        next = Wrap ? Maximum : Minimum;
    Pos = next;
    emit Clicked(direction);
}
