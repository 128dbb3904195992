// ZernikeScrollBar: a scroll bar of the Zernike box that knows when it handles its own events.
#pragma once

#include <QScrollBar>

// Tells whether it is inside the handling of one of its own events (a press, a drag, a key, its
// auto-repeat), and can let go of a press as the button's release would: the auto-repeat and any
// drag end.
class ZernikeScrollBar final : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    bool HandlingItsEvent() const { return Depth > 0; }
    void LetGo();

protected:
    bool event(QEvent* e) override;

private:
    int Depth = 0;
};
