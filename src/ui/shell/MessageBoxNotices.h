// MessageBoxNotices: notices shown to the operator as modal message boxes.
#pragma once

#include "platform/Notices.h"

class MessageBoxNotices final : public Notices {
public:
    void Inform(const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    NoticeAnswer AskRetryCancel(const std::string& caption, const std::string& text) override;
};
