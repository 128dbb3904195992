// QtFileDialog: the properties of a FileDialog on a QFileDialog, and the filter translation.
#include "ui/shaping/QtFileDialog.h"

#include <QRegularExpression>

QtFileDialog::QtFileDialog(QFileDialog::AcceptMode mode, const QString& objectName, QWidget* parent)
    : Shown(new QFileDialog(parent)) {
    Shown->setObjectName(objectName);
    Shown->setAcceptMode(mode);
    Shown->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
}

void QtFileDialog::Configure() {
    Shown->setWindowTitle(QString::fromStdString(Title));
    if (!InitialDir.empty())
        Shown->setDirectory(QString::fromStdString(InitialDir));
    Shown->setDefaultSuffix(QString::fromStdString(DefaultExt));
    Shown->setNameFilters(NameFilters(Filter));
    Shown->setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
    // A name with a folder opens that folder; a bare name is offered in the initial folder.
    Shown->selectFile(QString::fromStdString(FileName));
}

bool QtFileDialog::Execute() {
    Configure();
    if (Shown->exec() != QDialog::Accepted)
        return false;
    const QStringList files = Shown->selectedFiles();
    if (files.isEmpty())
        return false;
    FileName = files.front().toStdString();
    return true;
}

QStringList QtFileDialog::NameFilters(const std::string& barFilter) {
    const QStringList parts = QString::fromStdString(barFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The text usually shows its masks already; Qt reads them from the last parentheses.
        QString text = parts[i].trimmed();
        text.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)$")));
        QStringList masks;
        for (const QString& mask : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString given = mask.trimmed();
            for (const QString& variant : {given.toLower(), given, given.toUpper()})
                if (!masks.contains(variant))
                    masks.append(variant);
        }
        filters.append(text + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}
