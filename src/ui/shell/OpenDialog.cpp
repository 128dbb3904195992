// OpenDialog: the application's active modal widget.
#include "ui/shell/OpenDialog.h"

#include <QApplication>
#include <QWidget>

std::optional<QString> OpenDialogTitle() {
    const QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr)
        return std::nullopt;
    if (!dialog->windowTitle().isEmpty())
        return dialog->windowTitle();
    if (!dialog->objectName().isEmpty())
        return dialog->objectName();
    return QString::fromLatin1(dialog->metaObject()->className());
}
