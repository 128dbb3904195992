// SequencePage: the controls of the "Sequence" page: pattern list, editing, cycling, set files.
#pragma once

#include "shaping/PatternSequenceView.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FileDialog;
class PatternSequence;
class QtFileDialog;
class QAction;
class QLineEdit;
class QListWidget;
class QPushButton;
class UpDownArrows;

// A thin view of PatternSequence: each handler reads its control, calls the core and the core
// writes back through PatternSequenceView. Controls carry their component names as object names.
// The page registers itself with the core for its own life.
class SequencePage : public QWidget, public PatternSequenceView {
    Q_OBJECT
public:
    explicit SequencePage(PatternSequence& sequence, QWidget* parent = nullptr);
    ~SequencePage() override;

    // The File menu's five pattern items call the page's handlers.
    void BindFileMenu(QAction* loadPattern, QAction* savePattern, QAction* loadSet, QAction* saveSet,
                      QAction* clearSet);

    // The status line of the main window (kinds as its ShowStatus takes them).
    std::function<void(StatusKind, const QString&)> StatusLine;
    // The text-input dialog; a QInputDialog unless replaced (tests).
    std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                         const QString& initial)>
        TextInput;
    // Other dialogs in place of the page's own (tests); both borrowed, null restores the own.
    void SetFileDialogs(FileDialog* open, FileDialog* save);

    // PatternSequenceView
    void ShowPatternList(const std::vector<std::string>& names) override;
    void SelectPatternLine(int line) override;
    void ShowPatternNumber(const std::string& text) override;
    void ShowPatternTotal(const std::string& text) override;
    void ShowCyclingDelay(const std::string& text) override;
    void ShowSequenceFileName(const std::string& text) override;
    void ShowSequenceName(const std::string& text) override;
    std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;
    void ShowStatus(StatusKind kind, const std::string& text) override;
    // The shared open dialog for the loads, the save dialog for the saves, set up for use.
    std::optional<std::filesystem::path>
    ChoosePatternFile(PatternFileUse use, const std::filesystem::path& folder,
                      const std::optional<std::string>& suggestedName) override;

private:
    PatternSequence& Sequence;
    std::unique_ptr<QtFileDialog> OwnOpenDialog;
    std::unique_ptr<QtFileDialog> OwnSaveDialog;
    FileDialog* OpenFileDialog = nullptr;
    FileDialog* SaveFileDialog = nullptr;

    QListWidget* PatternListBox;
    QLineEdit* PatternNumberBox;
    UpDownArrows* PatternNumberUpDn;
    QLineEdit* PatternTotalBox;
    QPushButton* PatternAddButton;
    QPushButton* PatternInsertButton;
    QPushButton* PatternDeleteButton;
    QLineEdit* PatternCyclingDelayBox;
    UpDownArrows* PatternCyclingDelayUpDown;
    QPushButton* PatternCycleRunButton;
    QPushButton* PatternCyclePauseButton;
    QPushButton* PatternCyclingStepButton;
    QPushButton* PatternCycleStopButton;
    QLineEdit* PatternSequenceFileNameEdit;
    QLineEdit* PatternSequenceNameEdit;
    QPushButton* SequenceLoadFileButton;
    QPushButton* SequenceSaveFileButton;
    QPushButton* SequencePatternListClearButton;
};
