#include "screens/ptt/EnginePushToTalkHost.h"

#include <chrono>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactLookup.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "messaging/XMPPService.h"

namespace zavrel::ptt {

using engine::NgnEngine;

EnginePushToTalkHost::EnginePushToTalkHost(messaging::XMPPService* xmpp) : xmpp_(xmpp) {}

std::string EnginePushToTalkHost::ownIdentity() {
    return NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("IDENTITY_IMPI");
}

bool EnginePushToTalkHost::sendPTPMessage(const messaging::XMPPStanza& message, const std::string& user,
                                          const std::string& messageId) {
    return xmpp_ && xmpp_->sendPTPMessage(message, user, messageId);
}

std::string EnginePushToTalkHost::getPTTServer() {
    return NgnEngine::getInstance()->getSipService()->getPTTServer();
}

void EnginePushToTalkHost::sendRoomText(const std::string& roomJid, const std::string& text) {
    if (!xmpp_) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    xmpp_->sendRoomTextMessage(text, roomJid, "ptt-" + std::to_string(ms));
}

std::optional<std::string> EnginePushToTalkHost::displayNameOf(const std::string& identity) {
    const auto contact = engine::ngnLookupContactByPhoneNumber(identity.substr(0, identity.find('@')));
    if (!contact || contact->displayName().empty()) return std::nullopt;
    return contact->displayName();
}

std::optional<ui::Image> EnginePushToTalkHost::avatarOf(const std::string& identity) {
    const auto contact = engine::ngnLookupContactByPhoneNumber(identity.substr(0, identity.find('@')));
    if (!contact) return std::nullopt;
    const std::string file = contact->getLocalAvatarFile();
    if (file.empty()) return std::nullopt;
    ui::Image image = ui::Image::fromFile(file);
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace zavrel::ptt
