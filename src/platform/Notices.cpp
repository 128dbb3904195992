// Notices: the standard-error implementation.
#include "platform/Notices.h"

#include <cstdio>

// Writes each notice to standard error as one formatted print; a question cannot be answered here,
// so it is printed with its answer and Cancel is returned.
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
