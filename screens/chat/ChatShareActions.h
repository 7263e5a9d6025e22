// Share mode's destinations over the desktop: the mail is written as a .eml file and handed to the
// desktop's mail program; Facebook and Twitter need their configured clients (none by default: Twitter
// then says "No Twitter Accounts", Facebook posts nothing).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "screens/chat/ShareHost.h"

namespace zavrel::engine {
class NgnHistoryService;
}

namespace zavrel::screens {

class ChatShareActions : public chat::ShareHost {
public:
    explicit ChatShareActions(std::shared_ptr<engine::NgnHistoryService> history)
        : history_(std::move(history)) {}

    // Writes the message into folder as a new .eml file; its path, or empty when it could not be written.
    static std::string writeMail(const std::string& mimeMessage, const std::string& folder);

    chat::FacebookPosting* facebook() override { return nullptr; }
    bool twitterConfigured() override { return false; }
    void tweet(const std::string&, const std::vector<std::string>&) override {}
    void mail(const std::string& mimeMessage) override;
    std::string pictureFileOf(const chat::ChatMessage& message) override;

private:
    std::shared_ptr<engine::NgnHistoryService> history_;
};

} // namespace zavrel::screens
