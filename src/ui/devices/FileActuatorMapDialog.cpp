// FileActuatorMapDialog: QFileDialog for choosing an actuator map file.
#include "ui/devices/FileActuatorMapDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

// Asks for one existing file in a modal dialog and returns its path, or nothing when the operator
// cancels. The start folder is made absolute first, and NameFilter builds the single filter
// offered.
std::optional<std::filesystem::path>
FileActuatorMapDialog::ChooseActuatorMap(const std::filesystem::path& initialFolder,
                                         const std::string& filterText, const std::string& mask) {
    QFileDialog dialog(Parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(QDir(QString::fromStdString(initialFolder.string())).absolutePath());
    dialog.setNameFilter(QString::fromStdString(NameFilter(filterText, mask)));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return std::filesystem::path(files.front().toStdString());
}

// With mask "*.map", "Maps" becomes "Maps (*.map)", while "Maps (*.map)" is returned unchanged.
// The length is tested first because the unsigned subtraction would wrap around for a text shorter
// than the suffix.
std::string FileActuatorMapDialog::NameFilter(const std::string& filterText, const std::string& mask) {
    const std::string suffix = "(" + mask + ")";
    if (filterText.size() >= suffix.size() &&
        filterText.compare(filterText.size() - suffix.size(), suffix.size(), suffix) == 0)
        return filterText;
    return filterText + " " + suffix;
}
