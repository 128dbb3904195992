// Notices: the standard-error and recording implementations.
#include "platform/Notices.h"

#include <cstdio>

void StderrNotices::Inform(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

void StderrNotices::ShowMessage(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

NoticeAnswer StderrNotices::AskRetryCancel(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s (Cancel)\n", caption.c_str(), text.c_str());
    return NoticeAnswer::Cancel;
}

void RecordedNotices::Inform(const std::string& text) {
    Entries.push_back({"", text, false});
}

void RecordedNotices::ShowMessage(const std::string& caption, const std::string& text) {
    Entries.push_back({caption, text, false});
}

NoticeAnswer RecordedNotices::AskRetryCancel(const std::string& caption, const std::string& text) {
    Entries.push_back({caption, text, true});
    if (Answers.empty())
        return NoticeAnswer::Cancel;
    NoticeAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
}

std::vector<std::string> RecordedNotices::Texts() const {
    std::vector<std::string> texts;
    for (const Entry& entry : Entries)
        texts.push_back(entry.Text);
    return texts;
}
