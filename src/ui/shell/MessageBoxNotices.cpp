// MessageBoxNotices: QMessageBox for information, captioned messages and Retry/Cancel questions.
#include "ui/shell/MessageBoxNotices.h"

#include "ui/shell/AboutBox.h"

#include <QMessageBox>

// Shows each notice as a modal Qt message box without a parent window, converting the UTF-8
// std::string texts to QString on the way. Inform takes its caption from ApplicationTitle, while
// the other two methods use the caption the caller passes.
void MessageBoxNotices::Inform(const std::string& text) {
    QMessageBox::information(nullptr, ApplicationTitle(), QString::fromStdString(text));
}

void MessageBoxNotices::ShowMessage(const std::string& caption, const std::string& text) {
    QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
}

NoticeAnswer MessageBoxNotices::AskRetryCancel(const std::string& caption, const std::string& text) {
    const auto pressed =
        QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text),
                             QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
    // A result other than Retry, such as Escape, counts as Cancel.
    return pressed == QMessageBox::Retry ? NoticeAnswer::Retry : NoticeAnswer::Cancel;
}
