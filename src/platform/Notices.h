// Notices: how core code tells the operator something or asks a question, without knowing widgets.
#pragma once

#include <string>
#include <vector>

// The button an operator pressed in a notice that asks.
enum class NoticeAnswer { Ok, Retry, Cancel };

// Core classes report through this interface; the GUI shows message boxes, tests record the texts.
class Notices {
public:
    virtual ~Notices() = default;

    // An information box with an OK button (description loaders, map files).
    virtual void Inform(const std::string& text) = 0;

    // A captioned message box with an OK button (start-up, hardware).
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;

    // A captioned box with Retry and Cancel buttons; returns the button pressed.
    virtual NoticeAnswer AskRetryCancel(const std::string& caption, const std::string& text) = 0;
};

// Writes every notice to standard error and answers Cancel: for tools and programs without a window.
class StderrNotices final : public Notices {
public:
    void Inform(const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    NoticeAnswer AskRetryCancel(const std::string& caption, const std::string& text) override;
};

// Drops every notice and answers Cancel: for reading a file whose problems are reported elsewhere.
class SilentNotices final : public Notices {
public:
    void Inform(const std::string&) override {}
    void ShowMessage(const std::string&, const std::string&) override {}
    NoticeAnswer AskRetryCancel(const std::string&, const std::string&) override {
        return NoticeAnswer::Cancel;
    }
};
