// UpDownArrows: the up-down control of the program's views and pages, a pair of arrow buttons.
#pragma once

#include <QWidget>

class QToolButton;

// Each press steps Position by one in the arrow's direction (wrapping from one end of the range
// to the other when Wrap is set, else stopping there) and then emits Up or Down, so a handler
// already reads the new position. The position is not tied to an edit; views that step a shared
// value of their own simply ignore it. The widget carries the control's name; its buttons are
// named <name>Up and <name>Down. Holding a button repeats.
class UpDownArrows : public QWidget {
    Q_OBJECT
public:
    UpDownArrows(const QString& name, const QString& hint, QWidget* parent = nullptr);

    void SetRange(int min, int max);
    void SetPosition(int position);
    void SetWrap(bool wrap) { Wrap = wrap; }
    int Min() const { return Minimum; }
    int Max() const { return Maximum; }
    int Position() const { return Pos; }
    bool Wraps() const { return Wrap; }

    QToolButton* UpButton() const { return UpArrow; }
    QToolButton* DownButton() const { return DownArrow; }

signals:
    void Up();
    void Down();

private:
    void Step(int direction);

    QToolButton* UpArrow;
    QToolButton* DownArrow;
    int Minimum = 0;
    int Maximum = 100;
    int Pos = 0;
    bool Wrap = false;
};
