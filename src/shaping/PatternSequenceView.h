// PatternSequenceView: what the pattern sequence shows on the Sequence page and asks the operator.
#pragma once

#include "devices/PatternFiles.h"
#include "shaping/StatusKind.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    virtual void ShowStatus(StatusKind kind, const std::string& text) = 0;
    // The operator's choice of a file for use, in the dialog for use opened in folder, with
    // suggestedName filled in (nothing: the name of the dialog's last use stays); nothing when the
    // operator cancels.
    virtual std::optional<std::filesystem::path>
    ChoosePatternFile(PatternFileUse use, const std::filesystem::path& folder,
                      const std::optional<std::string>& suggestedName) = 0;
};
