// UpDownArrows: the up-down control of the mirror views, a pair of arrow buttons.
#pragma once

#include <QWidget>

class QToolButton;

// The views' up-downs are not tied to an edit: each press steps a shared value by one in the
// arrow's direction, so the control needs no position of its own. The widget carries the
// control's name; its buttons are named <name>Up and <name>Down. Holding a button repeats.
class UpDownArrows : public QWidget {
    Q_OBJECT
public:
    UpDownArrows(const QString& name, const QString& hint, QWidget* parent = nullptr);

    QToolButton* UpButton() const { return UpArrow; }
    QToolButton* DownButton() const { return DownArrow; }

signals:
    void Up();
    void Down();

private:
    QToolButton* UpArrow;
    QToolButton* DownArrow;
};
