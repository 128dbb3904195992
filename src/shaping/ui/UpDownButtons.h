// UpDownButtons: a pair of arrow buttons with a position in a range, like a classic up-down control.
#pragma once

#include <QWidget>

class QToolButton;

// Each arrow steps Position by one (wrapping from one end to the other when Wrap is set, else
// stopping there) and then emits Clicked with the direction. The position is not tied to any edit.
class UpDownButtons : public QWidget {
    Q_OBJECT
public:
    explicit UpDownButtons(QWidget* parent = nullptr);

    void SetRange(int min, int max);
    void SetPosition(int position);
    void SetWrap(bool wrap) { Wrap = wrap; }
    int Min() const { return Minimum; }
    int Max() const { return Maximum; }
    int Position() const { return Pos; }
    bool Wraps() const { return Wrap; }

    // What a click on an arrow does.
    void StepUp();
    void StepDown();

    QToolButton* UpButton() const { return Up; }
    QToolButton* DownButton() const { return Down; }

signals:
    // +1 for the up arrow, -1 for the down arrow; Position already holds the new value.
    void Clicked(int direction);

private:
    void Step(int direction);

    QToolButton* Up;
    QToolButton* Down;
    int Minimum = 0;
    int Maximum = 100;
    int Pos = 0;
    bool Wrap = false;
};
