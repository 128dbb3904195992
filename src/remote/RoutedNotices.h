// RoutedNotices: notices that go to the operator, or into a script's reply while one is applied.
#pragma once

#include "platform/Notices.h"

#include <string>
#include <vector>

// Passes every notice on to the program's own notices (message boxes, standard error), except
// while a capture is open: then the texts are kept for the reply of the request being applied
// and questions are answered Cancel, so that a script never waits for a box nobody may be
// there to close. Used on the GUI thread only, like every notice.
class RoutedNotices final : public Notices {
public:
    explicit RoutedNotices(Notices& target) : Target(target) {}

    void Inform(const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    NoticeAnswer AskRetryCancel(const std::string& caption, const std::string& text) override;

    // Keeps the texts of every notice until the capture ends; captures do not nest.
    class Capture {
    public:
        explicit Capture(RoutedNotices* notices);
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
        // "caption: text" for captioned notices, the text alone for the others.
        const std::vector<std::string>& Texts() const { return Kept; }

    private:
        friend class RoutedNotices;
        RoutedNotices* Owner;
        std::vector<std::string> Kept;
    };

private:
    Notices& Target;
    Capture* Open = nullptr;
};
