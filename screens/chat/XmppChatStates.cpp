/*
 * Translates between chat-service stanzas and the chat screen's typing states and receipts.
 * Incoming messages are reduced to a room, a sender and a flag, while outgoing ones are started by
 * the hooks installed here.
 */
#include "screens/chat/XmppChatStates.h"

#include "messaging/XMPPMessageManager.h"
#include "messaging/XMPPNamespaces.h"
#include "messaging/XMPPService.h"
#include "messaging/XMPPStanza.h"

namespace zavrel::screens::chat {

ReceivedChatState receivedChatState(const pugi::xml_node& message) {
    using M = messaging::XMPPMessageManager;
    ReceivedChatState out;
    out.composing = M::isComposingState(message);
    if (std::string(message.attribute("type").value()) == "groupchat") {
        out.room = M::getGroupID(message);
        out.sender = M::getSenderID(message);
    } else {
        const std::string from = message.attribute("from").value();
        // "anna@host/phone" gives "anna". Without a separator the whole value is kept, and a
        // missing attribute gives an empty sender.
        out.sender = from.substr(0, from.find_first_of("@/"));
    }
    return out;
}

bool sendChatState(messaging::XMPPService& xmpp, const std::string& party, const std::string& state,
                   bool room) {
    // The state becomes the name of an XML element, so just these two values pass.
    if (state != "composing" && state != "paused") return false;
    messaging::XMPPStanza message("message");
    pugi::xml_node m = message.element();
    m.append_attribute("type") = "chat";
    messaging::xmlAppend(m, state.c_str(), messaging::ns::kChatStates);
    // The room path leaves without a "to" attribute, as sendRoomMessage is given the party
    // separately.
    if (room) return xmpp.sendRoomMessage(message, party, {});
    m.append_attribute("to") = messaging::XMPPService::makeValidPTPUri(party).c_str();
    return xmpp.sendElement(message);
}

void useChatService(EngineChatHost::Hooks& hooks, messaging::XMPPService& xmpp) {
    // The hooks keep a reference to the service, so it must outlive them. The send result is
    // dropped here.
    hooks.chatState = [&xmpp](const std::string& party, const std::string& state, bool room) {
        sendChatState(xmpp, party, state, room);
    };
    hooks.displayed = [&xmpp](const std::string& msgId, const std::string& party) {
        if (!msgId.empty()) xmpp.sendResponseMessage(msgId, party, "displayed");
    };
}

} // namespace zavrel::screens::chat
