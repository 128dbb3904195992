// QtFileDialog: a shared open or save dialog of the main window, shown with QFileDialog.
#pragma once

#include "ui/shaping/FileDialog.h"

#include <QFileDialog>
#include <QStringList>

#include <string>

// Keeps one QFileDialog for the life of its parent, so that the operator finds the dialog where
// it was left; each Execute copies the properties onto it first.
class QtFileDialog final : public FileDialog {
public:
    QtFileDialog(QFileDialog::AcceptMode mode, const QString& objectName, QWidget* parent);

    bool Execute() override;

    // Copies the properties onto the dialog without showing it.
    void Configure();
    QFileDialog& Dialog() { return *Shown; }

    // Qt's name filters for a filter in the bar syntax ("Text|mask;mask|..."): each text with its
    // masks in parentheses. A mask is also matched in lower and in upper case, as the file systems
    // the files come from match it without regard to case ("*.VLT" finds "x.vlt" there).
    static QStringList NameFilters(const std::string& barFilter);

private:
    QFileDialog* Shown; // owned by the parent widget
};
