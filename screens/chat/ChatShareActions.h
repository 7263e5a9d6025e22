// Share mode's destinations over the desktop: the mail is written as a .eml file and handed to the
// desktop's mail program; Facebook and Twitter go through the clients the window hands in (without a
// Twitter account Twitter says "No Twitter Accounts"; without a Facebook client nothing is posted).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "screens/chat/FacebookPosting.h"
#include "screens/chat/ShareHost.h"

namespace zavrel::engine {
class NgnHistoryService;
}

namespace zavrel::screens {

class ChatShareActions : public chat::ShareHost {
public:
    struct Social {
        std::shared_ptr<chat::FacebookHost> facebook;
        std::function<bool()> twitterConfigured;
        // The tweet composer with the text (and the pictures) to post.
        std::function<void(const std::string& text, const std::vector<std::string>& pictureFiles)> tweet;
    };
    explicit ChatShareActions(std::shared_ptr<engine::NgnHistoryService> history, Social social = {});

    // Writes the message into folder as a new .eml file; its path, or empty when it could not be written.
    static std::string writeMail(const std::string& mimeMessage, const std::string& folder);

    chat::FacebookPosting* facebook() override { return posting_.get(); }
    bool twitterConfigured() override { return social_.twitterConfigured && social_.twitterConfigured(); }
    void tweet(const std::string& text, const std::vector<std::string>& pictureFiles) override;
    void mail(const std::string& mimeMessage) override;
    std::string pictureFileOf(const chat::ChatMessage& message) override;
    std::string ownName() override;

private:
    std::shared_ptr<engine::NgnHistoryService> history_;
    Social social_;
    std::unique_ptr<chat::FacebookPosting> posting_;
};

} // namespace zavrel::screens
