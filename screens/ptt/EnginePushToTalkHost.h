// The push-to-talk screen's host over the engine and the application's chat service.
#pragma once

#include "screens/ptt/PushToTalkHost.h"

namespace zavrel::messaging {
class XMPPService;
}

namespace zavrel::ptt {

class EnginePushToTalkHost : public PushToTalkHost {
public:
    // The chat service is not owned and must outlive the host (the application delegate owns both).
    explicit EnginePushToTalkHost(messaging::XMPPService* xmpp);

    std::string ownIdentity() override;
    bool sendPTPMessage(const messaging::XMPPStanza& message, const std::string& user,
                        const std::string& messageId) override;
    std::string getPTTServer() override;
    void sendRoomText(const std::string& roomJid, const std::string& text) override;
    std::optional<std::string> displayNameOf(const std::string& identity) override;
    std::optional<ui::Image> avatarOf(const std::string& identity) override;

private:
    messaging::XMPPService* xmpp_;
};

} // namespace zavrel::ptt
