// Typing notices and "displayed" receipts over the chat service, and a received chat state read as
// the chat screen takes it.
#pragma once

#include <pugixml.hpp>
#include <string>

#include "screens/chat/EngineChatHost.h"

namespace zavrel::messaging {
class XMPPService;
}

namespace zavrel::screens::chat {

// A received "composing" or "paused": the room it came through (empty one to one) and who sent it
// (the room member's id, else the sender's user part).
struct ReceivedChatState {
    bool composing = false;
    std::string room;
    std::string sender;
};
ReceivedChatState receivedChatState(const pugi::xml_node& message);

// Sends "composing" or "paused" to the party: through the room when it is one, else to "<party>@sip".
// False when nothing went out (not connected, room not joined).
bool sendChatState(messaging::XMPPService& xmpp, const std::string& party, const std::string& state,
                   bool room);

// The chat screen's hooks that go through the chat service: typing notices and "displayed".
void useChatService(EngineChatHost::Hooks& hooks, messaging::XMPPService& xmpp);

} // namespace zavrel::screens::chat
