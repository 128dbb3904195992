// ModalWait: the dialog, its nested event loop and its Cancel.
#include "ui/shell/ModalWait.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

ModalWait::ModalWait(QWidget* parent, ModalWaitStyle style) : Parent(parent), Style(std::move(style)) {}

ModalWait::~ModalWait() {
    End();
}

void ModalWait::Begin(const QString& text) {
    End();
    Cancelled = false;
    Dialog = new QProgressDialog(text, "Cancel", 0, Style.ShowsProgress ? 1 : 0, Parent);
    Dialog->setObjectName(Style.ObjectName);
    Dialog->setWindowTitle(Style.Caption);
    Dialog->setWindowModality(Style.Modality);
    Dialog->setMinimumDuration(0);
    // The bar stays at its end until the wait ends; it never closes or resets itself.
    Dialog->setAutoReset(false);
    Dialog->setAutoClose(false);
    if (!Style.CancellingText.isEmpty()) {
        // Cancel must not close the dialog: the work under way has to end first.
        QObject::disconnect(Dialog, &QProgressDialog::canceled, Dialog, nullptr);
        QObject::connect(Dialog, &QProgressDialog::canceled, Dialog, [this] {
            Cancelled = true;
            Dialog->setLabelText(Style.CancellingText);
            if (auto* button = Dialog->findChild<QPushButton*>())
                button->setEnabled(false);
        });
    } else {
        QObject::connect(Dialog, &QProgressDialog::canceled, Dialog, [this] { Cancelled = true; });
    }
    Dialog->show();
}

bool ModalWait::Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (Dialog && Style.CancellingText.isEmpty())
        QObject::connect(Dialog, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    loop.exec();
    return !Cancelled;
}

void ModalWait::SetProgress(int done, int target) {
    if (!Dialog || !Style.ShowsProgress || target <= 0)
        return;
    Dialog->setMaximum(target);
    Dialog->setValue(std::clamp(done, 0, target));
}

void ModalWait::End() {
    delete Dialog.data();
    Dialog = nullptr;
}
