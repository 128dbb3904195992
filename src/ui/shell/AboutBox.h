// TAboutBox: the modal about dialog, filled from the build's version information.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The version values the box shows; a missing (empty) value leaves its label's design text.
struct VersionValues {
    QString ProductVersion;
    QString ProductName;
    QString LegalCopyright;
    QString LegalTradeMarks;
    QString Comments;
    bool Present = true; // false: the program carries no version information
};

// The application title: "Quillvarek ZOLT Control Software" until the about box applies the
// version information. The main window shows it as its caption.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The values built into this program.
VersionValues BuiltInVersion();

// The name of the program file as the caption shows it: a file name ending in a four-character
// extension (".exe") loses it, a bare name stays whole.
QString ProgramCaptionName(const QString& fileName);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // Fills the labels from version and sets the application title from them.
    explicit TAboutBox(const QString& programFileName, const VersionValues& version = BuiltInVersion(),
                       QWidget* parent = nullptr);

private:
    QLabel* AboutProductName;
    QLabel* AboutVersion;
    QLabel* AboutCopyright;
    QLabel* AboutWebSiteLabel;
    QLabel* AboutComments;
    QPushButton* AboutOKButton;
};
