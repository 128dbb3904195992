// CatalogList: list-box event routing and helpers of the setup pages.
#include "ui/devices/CatalogList.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStringList>

CatalogListEvents::CatalogListEvents(QListWidget& list)
    : QObject(&list), List(list), Viewport(list.viewport()) {
    // Keys arrive at the list itself, mouse events at its viewport.
    List.installEventFilter(this);
    Viewport->installEventFilter(this);
}

bool CatalogListEvents::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address only: events also arrive while the list is being destroyed.
    if (watched == Viewport) {
        if (event->type() == QEvent::MouseButtonRelease && MouseReleased) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            MouseReleased(mouse->button(), mouse->modifiers(), at.x(), at.y());
        } else if (event->type() == QEvent::MouseButtonDblClick && DoubleClicked) {
            DoubleClicked();
        }
    } else if (watched == &List && event->type() == QEvent::KeyRelease && KeyReleased) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat sends a release per repeat; each one previews the line reached so far.
        KeyReleased(VirtualKeyOf(key->key()), key->modifiers());
    }
    return false;
}

std::uint16_t VirtualKeyOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    default:
        return 0;
    }
}

std::optional<int> SelectedLineFromLast(const QListWidget& list) {
    for (int i = list.count() - 1; i >= 0; --i)
        if (list.item(i)->isSelected())
            return i;
    return std::nullopt;
}

std::optional<int> LineAt(const QListWidget& list, int x, int y) {
    const QModelIndex index = list.indexAt(QPoint(x, y));
    if (!index.isValid() || index.row() < 0 || index.row() >= list.count())
        return std::nullopt;
    return index.row();
}

void SetMemoLines(QPlainTextEdit& memo, const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& line : lines)
        text << QString::fromStdString(line);
    memo.setPlainText(text.join(QLatin1Char('\n')));
}
