// CatalogSetupPage: what the "Mirror Setup" and "Driver Setup" pages share: the catalogue list, the
// preview memo, the current-description memo and their handlers.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CatalogListEvents;
class QGroupBox;
class QListWidget;
class QPlainTextEdit;
class QVBoxLayout;

// A page that lists the description files of one kind found in the device folder, previews the
// highlighted one and applies one on a double click. kind ("Mirror", "Driver") names the controls
// and their texts: <kind>TypesGroupBox "Available <kind> Types", <kind>TypesLabel,
// <kind>ParametersLabel, <kind>TypeListBox (design-time line "No <kind>s found"),
// <kind>TypeMemoBox, Current<kind>GroupBox with Current<kind>MemoBox ("No <kind> loaded") and
// <kind>DblClickLabel. Each list line carries the file it stands for; hovering it shows the whole
// name and the file name, since the list cuts long names.
class CatalogSetupPage : public QWidget {
    Q_OBJECT
public:
    // The current-description memo, one line each.
    void ShowCurrentLines(const std::vector<std::string>& lines);

protected:
    // typeMemoText: the preview memo's design-time text; typeMemoReadOnly: whether the operator
    // may type there (nothing reads it either way).
    CatalogSetupPage(const QString& kind, const QString& typeMemoText, bool typeMemoReadOnly,
                     QWidget* parent);

    // Refills the list with one line per catalogue entry (its DeviceName, for its FileName),
    // selects line 0 and previews it; an empty catalogue leaves the list empty and the memo as it is.
    template <typename Entry> void ListCatalog(const std::vector<Entry>& catalog) {
        std::vector<std::pair<std::string, std::string>> lines;
        for (const Entry& entry : catalog)
            lines.emplace_back(entry.DeviceName, entry.FileName);
        ListLines(lines);
    }

    // The shared steps of the list handlers: a left button released over a line previews that
    // line; a released move key (33 to 40) previews the selected line (line 0 when none is).
    void ItemClick(Qt::MouseButton button, int x, int y);
    void KeyPress(std::uint16_t virtualKey);
    // The file of the selected line, looked for from the last line; nothing when no line with a
    // file is selected.
    std::optional<std::string> SelectedFile() const;
    // Gives the list the keyboard focus when the page is on screen.
    void FocusListWhenVisible();
    // Rows below the current-description memo.
    QVBoxLayout* CurrentLayout() const { return CurrentBoxLayout; }

    // The loader's preview of a candidate file (the memo lines), nothing when it cannot be read.
    virtual std::optional<std::vector<std::string>> PreviewLines(const std::string& fileName) = 0;
    // The list was double-clicked.
    virtual void ListDoubleClicked() = 0;

private:
    void ListLines(const std::vector<std::pair<std::string, std::string>>& lines);
    std::optional<std::string> FileOfLine(int line) const;
    void Preview(const std::string& fileName);

    QGroupBox* TypesGroupBox;
    QListWidget* TypeListBox;
    QPlainTextEdit* TypeMemoBox;
    QGroupBox* CurrentGroupBox;
    QPlainTextEdit* CurrentMemoBox;
    QVBoxLayout* CurrentBoxLayout;
    CatalogListEvents* ListEvents;
};
