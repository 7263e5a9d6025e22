// Where share mode sends the checked messages: Facebook (the posting rules), Twitter (its client,
// when an account is configured) and the desktop's mail program.
#pragma once

#include <string>
#include <vector>

#include "screens/chat/ChatMessageList.h"

namespace zavrel::screens::chat {

class FacebookPosting;

class ShareHost {
public:
    virtual ~ShareHost() = default;
    // Null when there is no Facebook client.
    virtual FacebookPosting* facebook() = 0;
    virtual bool twitterConfigured() = 0;
    virtual void tweet(const std::string& text, const std::vector<std::string>& pictureFiles) = 0;
    // A MIME message for the desktop's mail program.
    virtual void mail(const std::string& mimeMessage) = 0;
    // The local file of a picture message.
    virtual std::string pictureFileOf(const ChatMessage& message) = 0;
    // The name the user's own messages carry: the own contact's name, else the own number.
    virtual std::string ownName() = 0;
};

} // namespace zavrel::screens::chat
