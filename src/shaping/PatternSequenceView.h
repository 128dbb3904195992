// PatternSequenceView: what the pattern sequence shows on the Sequence page and asks the operator.
#pragma once

#include <optional>
#include <string>
#include <vector>

class FileDialog;

// The Sequence page implements this; tests use a recorder. Texts are shown as given.
class PatternSequenceView {
public:
    virtual ~PatternSequenceView() = default;
    // PatternListBox: one line per name.
    virtual void ShowPatternList(const std::vector<std::string>& names) = 0;
    virtual void SelectPatternLine(int line) = 0;
    virtual void ShowPatternNumber(const std::string& text) = 0;    // PatternNumberBox
    virtual void ShowPatternTotal(const std::string& text) = 0;     // PatternTotalBox
    virtual void ShowCyclingDelay(const std::string& text) = 0;     // PatternCyclingDelayBox
    virtual void ShowSequenceFileName(const std::string& text) = 0; // PatternSequenceFileNameEdit
    virtual void ShowSequenceName(const std::string& text) = 0;     // PatternSequenceNameEdit
    // A text-input dialog; nothing when the operator cancels.
    virtual std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                               const std::string& initial) = 0;
    // The status line (kinds as the main window's ShowStatus takes them).
    virtual void ShowStatus(int kind, const std::string& text) = 0;
    // The main window's shared file dialogs.
    virtual FileDialog& OpenDialog() = 0;
    virtual FileDialog& SaveDialog() = 0;
};
