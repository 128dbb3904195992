// EditCommit: the commit of an edit box (Enter or leaving it) as the one moment its rule runs.
#include "ui/display/EditCommit.h"

#include <QLineEdit>

void ConnectEditCommit(QLineEdit* box, QObject* context, std::function<void()> apply) {
    QObject::connect(box, &QLineEdit::editingFinished, context, [box, apply = std::move(apply)] {
        // Enter and the following focus loss both finish an edit; only the first one applies it.
        if (!box->isModified())
            return;
        box->setModified(false);
        apply();
    });
}

void CommitPendingEdit(QLineEdit* box) {
    if (box->isModified())
        emit box->editingFinished();
}
