// CatalogList: the list-box events and helpers the mirror and driver setup pages share.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QEvent;
class QListWidget;
class QPlainTextEdit;
class QWidget;

// Routes a catalogue list's raw events to page handlers with the arguments the handlers were
// written for: a mouse button released over the list (viewport coordinates), a key released
// while the list has the focus (as a virtual-key code), and a double click anywhere in the list.
// Events are only observed; the list still handles them itself (selection, scrolling).
class CatalogListEvents : public QObject {
    Q_OBJECT
public:
    explicit CatalogListEvents(QListWidget& list);

    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> MouseReleased;
    std::function<void(std::uint16_t virtualKey, Qt::KeyboardModifiers shift)> KeyReleased;
    std::function<void()> DoubleClicked;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidget& List;
    QWidget* const Viewport;
};

// The virtual-key code of a Qt key for the keys the lists react to (Page Up 33 ... Down 40);
// 0 for every other key.
std::uint16_t VirtualKeyOf(int qtKey);

// Whether a released key moves the highlighted line (virtual keys 33 to 40).
inline bool IsListMoveKey(std::uint16_t virtualKey) {
    return virtualKey >= 33 && virtualKey <= 40;
}

// The selected line, looked for from the last line to the first; nothing when none is selected.
std::optional<int> SelectedLineFromLast(const QListWidget& list);

// The line under a point of the list's viewport, counting only existing lines.
std::optional<int> LineAt(const QListWidget& list, int x, int y);

// Replaces a memo's lines.
void SetMemoLines(QPlainTextEdit& memo, const std::vector<std::string>& lines);
