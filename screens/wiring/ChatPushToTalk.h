// Push-to-talk from the chats over the engine: what a room's push-to-talk bar reads and does (the
// push-to-talk screen, the SIP service's push-to-talk server, the call), and joining a room's session
// from an invitation.
#pragma once

#include <string>

#include "screens/chat/EngineGroupChatHost.h"

namespace zavrel::messaging {
class XMPPService;
}

namespace zavrel::screens {

// Fills the push-to-talk hooks of a room's chat.
void setEnginePushToTalk(chat::EngineGroupChatHost::Hooks& hooks);

// The push-to-talk call into room at the SIP service's push-to-talk server; the chat service (when
// there is one) joins the room too, where the floor server answers. False when the call did not start.
bool joinPushToTalkRoom(const std::string& room, messaging::XMPPService* xmpp);

} // namespace zavrel::screens
