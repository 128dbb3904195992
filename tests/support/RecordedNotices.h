// RecordedNotices: a notices double for tests and benchmarks that keeps every text in order.
#pragma once

#include "platform/Notices.h"

#include <deque>
#include <string>
#include <vector>

// Keeps every notice in order and answers questions from a queue (Cancel once the queue is empty).
class RecordedNotices final : public Notices {
public:
    struct Entry {
        std::string Caption; // empty for Inform
        std::string Text;
        bool Asked = false;
    };

    void Inform(const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    NoticeAnswer AskRetryCancel(const std::string& caption, const std::string& text) override;

    void QueueAnswer(NoticeAnswer answer) { Answers.push_back(answer); }
    std::vector<std::string> Texts() const;
    void Clear() { Entries.clear(); }

    std::vector<Entry> Entries;
    std::deque<NoticeAnswer> Answers;
};
