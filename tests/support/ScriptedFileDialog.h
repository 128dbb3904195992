// ScriptedFileDialog: a file dialog double that records how it was set up and answers from a queue.
#pragma once

#include "ui/shaping/FileDialog.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

class ScriptedFileDialog final : public FileDialog {
public:
    // The properties as they were when the dialog was shown.
    struct Shown {
        std::string Title, InitialDir, DefaultExt, Filter, FileName;
        bool OverwritePrompt;
    };

    bool Execute() override {
        Shows.push_back({Title, InitialDir, DefaultExt, Filter, FileName, OverwritePrompt});
        if (Answers.empty() || !Answers.front()) {
            if (!Answers.empty())
                Answers.pop_front();
            return false;
        }
        FileName = *Answers.front();
        Answers.pop_front();
        return true;
    }

    // Each show takes the next answer: a path the operator confirms, or nothing for Cancel
    // (also once the queue is empty).
    void Choose(const std::string& path) { Answers.push_back(path); }
    void Cancel() { Answers.push_back(std::nullopt); }

    std::deque<std::optional<std::string>> Answers;
    std::vector<Shown> Shows;
};
