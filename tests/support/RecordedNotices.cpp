// RecordedNotices: recording and queued answers.
#include "RecordedNotices.h"

// Turns notices into plain data: messages are stored with Asked false and questions with Asked
// true, so a test can tell them apart in Entries, while Texts reduces the same list to its bare
// texts without captions.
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
