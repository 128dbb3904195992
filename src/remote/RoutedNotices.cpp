// RoutedNotices: forwarding to the operator or keeping the texts for a reply.
#include "remote/RoutedNotices.h"

// Sends each notice to Target or, while a Capture is registered in Open, into that capture's Kept
// list. A Capture registers on construction and unregisters on destruction, so its lifetime
// decides the route.
void RoutedNotices::Inform(const std::string& text) {
    if (Open != nullptr)
        Open->Kept.push_back(text);
    else
        Target.Inform(text);
}

void RoutedNotices::ShowMessage(const std::string& caption, const std::string& text) {
    if (Open != nullptr)
        Open->Kept.push_back(caption + ": " + text);
    else
        Target.ShowMessage(caption, text);
}

NoticeAnswer RoutedNotices::AskRetryCancel(const std::string& caption, const std::string& text) {
    if (Open == nullptr)
        return Target.AskRetryCancel(caption, text);
    Open->Kept.push_back(caption + ": " + text);
    return NoticeAnswer::Cancel;
}

RoutedNotices::Capture::Capture(RoutedNotices* notices) : Owner(notices) {
    // A capture opened inside another, or given null, drops Owner: its Texts stay empty and its
    // destructor leaves the outer one open.
    if (Owner != nullptr && Owner->Open == nullptr)
        Owner->Open = this;
    else
        Owner = nullptr;
}

RoutedNotices::Capture::~Capture() {
    if (Owner != nullptr)
        Owner->Open = nullptr;
}
