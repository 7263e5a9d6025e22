/*
 * Sorts incoming message stanzas by the elements and attributes they carry, reads single fields
 * out of them and builds outgoing chat and media messages. The tests are independent and can
 * overlap: a photo with a body may pass as both text and medium, so a caller that wants one kind
 * must choose the order of its questions. Nested look-ups pass one result straight into the next
 * and rely on an absent element giving another absent one. packedMessage writes elements that the
 * tests and getters look for, so their names must change together.
 */
#include "messaging/XMPPMessageManager.h"

#include "messaging/XMPPNamespaces.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace zavrel::messaging {
namespace {

// Several x children may be present; the look-ups want the one in the namespace.
pugi::xml_node xIn(const pugi::xml_node& message, const char* ns) {
    return xmlChild(message, "x", ns);
}

bool hasChild(const pugi::xml_node& node, const char* name) {
    return bool(xmlChild(node, name));
}

} // namespace

bool XMPPMessageManager::isChatGroupMessageWithBody(const pugi::xml_node& m) {
    return std::string_view(m.attribute("type").value()) == "groupchat" && !xmlChildText(m, "body").empty();
}

bool XMPPMessageManager::isSentMessage(const pugi::xml_node& m) {
    return hasChild(xIn(m, ns::kServerReceipt), "sent");
}

bool XMPPMessageManager::isMessageSchedule(const pugi::xml_node& m) {
    return bool(xIn(m, ns::kSchedule));
}

// Both children are needed: appendReceiptRequest puts a bare "delivered" in this same namespace to
// ask for a receipt, and the "id" tells the answer from the question.
bool XMPPMessageManager::isDeliveredMessage(const pugi::xml_node& m) {
    pugi::xml_node x = xIn(m, ns::kEvent);
    return hasChild(x, "delivered") && hasChild(x, "id");
}

bool XMPPMessageManager::isSeenMessage(const pugi::xml_node& m) {
    pugi::xml_node x = xIn(m, ns::kEvent);
    return hasChild(x, "displayed") && hasChild(x, "id");
}

bool XMPPMessageManager::isMediaMessage(const pugi::xml_node& m) {
    return hasChild(xmlChild(m, "file"), "type");
}

bool XMPPMessageManager::isPTTMessage(const pugi::xml_node& m) {
    return xmlChildText(xmlChild(m, "extension"), "type") == "ptt";
}

// A mediated invitation has "invite" in the muc#user element; a direct one is known by its
// conference element alone.
bool XMPPMessageManager::isInviteMessage(const pugi::xml_node& m) {
    return hasChild(xIn(m, ns::kMucUser), "invite") || bool(xIn(m, ns::kConference));
}

bool XMPPMessageManager::isFriendRequestMessage(const pugi::xml_node& m) {
    return hasChild(xIn(m, ns::kMucUser), "add_contact") || bool(xIn(m, ns::kCommand));
}

bool XMPPMessageManager::isComposingState(const pugi::xml_node& m) {
    return bool(xmlChild(m, "composing", ns::kChatStates));
}

bool XMPPMessageManager::isPausedState(const pugi::xml_node& m) {
    return bool(xmlChild(m, "paused", ns::kChatStates));
}

// The two kinds differ on an empty body: a groupchat message needs text in it, while for a chat
// message the body element is enough.
bool XMPPMessageManager::isTextMessage(const pugi::xml_node& m) {
    return isChatGroupMessageWithBody(m) ||
           (std::string_view(m.attribute("type").value()) == "chat" && hasChild(m, "body"));
}

bool XMPPMessageManager::isResponseMessage(const pugi::xml_node& m) {
    return isSentMessage(m) || isDeliveredMessage(m) || isMessageSchedule(m) || isSeenMessage(m);
}

bool XMPPMessageManager::isSubjectMessage(const pugi::xml_node& m) {
    return hasChild(m, "subject");
}

bool XMPPMessageManager::isServerMessage(const pugi::xml_node& m) {
    return std::string_view(m.attribute("from").value()) == kXMPPServiceComponent;
}

bool XMPPMessageManager::isOfflineMessage(const pugi::xml_node& m) {
    return bool(xIn(m, ns::kOfflineDelay)) && isServerMessage(m);
}

// reason may be null when only the presence matters. An empty reason element still gives true,
// with an empty string.
bool XMPPMessageManager::getMessageReason(const pugi::xml_node& m, std::string* reason) {
    pugi::xml_node r = xmlChild(xmlChild(xIn(m, ns::kMucUser), "invite"), "reason");
    if (!r) return false;
    if (reason) *reason = r.text().get();
    return true;
}

// 0 stands for a missing timestamp and also for one that strtod cannot read as a number.
double XMPPMessageManager::getOfflineTime(const pugi::xml_node& m) {
    pugi::xml_node t = xmlChild(m, "timestamp");
    return t ? std::strtod(t.text().get(), nullptr) : 0;
}

// The delay element only opens the gate; the time itself is the text of its sibling "timestamp".
std::string XMPPMessageManager::getMessageTime(const pugi::xml_node& m) {
    return xmlChild(m, "delay", ns::kDelay) ? xmlChildText(m, "timestamp") : std::string();
}

std::string XMPPMessageManager::getMediaType(const pugi::xml_node& m) {
    const std::string type = xmlChildText(xmlChild(m, "file"), "type");
    if (type == "photo") return "img";
    if (type == "video" || type == "audio" || type == "vcard" || type == "location") return type;
    return {};
}

std::string XMPPMessageManager::getGroupID(const pugi::xml_node& m) {
    const std::string from = m.attribute("from").value();
    return from.substr(0, from.find('/'));
}

std::string XMPPMessageManager::getSenderID(const pugi::xml_node& m) {
    const std::string from = m.attribute("from").value();
    const size_t slash = from.find('/');
    if (from.find("@sip") != std::string::npos) return from.substr(0, slash);
    if (slash != std::string::npos) {
        // The second part: up to a further "/" when there is one.
        const size_t next = from.find('/', slash + 1);
        return from.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
    }
    return from;
}

// Drops every backslash, so "a\/b" comes out as "a/b".
std::string XMPPMessageManager::getMediaLink(const pugi::xml_node& m) {
    std::string link = xmlChildText(xmlChild(m, "file"), "src");
    std::string out;
    out.reserve(link.size());
    for (char c : link)
        if (c != '\\') out += c;
    return out;
}

std::string XMPPMessageManager::getRoomSubject(const pugi::xml_node& m) {
    return xmlChildText(m, "subject");
}

std::vector<std::string> XMPPMessageManager::getLocation(const pugi::xml_node& m) {
    return splitText(xmlChildText(xmlChild(m, "file"), "location"), ',');
}

std::string XMPPMessageManager::getUserFromRosterItem(const pugi::xml_node& item) {
    pugi::xml_attribute jid = item.attribute("jid");
    if (!jid) return {};
    const std::string text = jid.value();
    return text.substr(0, text.find("@sip"));
}

std::string XMPPMessageManager::getRoomFromRosterItem(const pugi::xml_node& item) {
    return xmlChildText(item, "group");
}

std::string XMPPMessageManager::getInvitationRoom(const pugi::xml_node& m) {
    if (pugi::xml_node direct = xIn(m, ns::kConference)) {
        const std::string jid = direct.attribute("jid").value();
        // An empty jid falls through to the sender's address, which for a mediated invitation is
        // the room itself.
        if (!jid.empty()) return jid.substr(0, jid.find('/'));
    }
    return getGroupID(m);
}

// pugi::xml_node is a handle, so passing it by value still changes the caller's document.
void XMPPMessageManager::appendReceiptRequest(pugi::xml_node message) {
    pugi::xml_node x = xmlAppend(message, "x", ns::kEvent);
    x.append_child("offline");
    x.append_child("delivered");
}

XMPPStanzaPtr XMPPMessageManager::packedMessage(const std::string& text, const std::string& url,
                                                const std::string& messageType, bool groupChat,
                                                const std::string& to, const std::string& messageID,
                                                const std::string& coordinate, double schedule) {
    auto stanza = std::make_shared<XMPPStanza>("message");
    pugi::xml_node m = stanza->element();
    m.append_attribute("type") = groupChat ? "groupchat" : "chat";
    if (schedule == 0) {
        m.append_attribute("to") = to.c_str();
    } else {
        // A scheduled message is addressed to the service component; the real recipient travels in
        // the "to" child below.
        m.append_attribute("to") = kXMPPServiceComponent;
        pugi::xml_node x = xmlAppend(m, "x", ns::kSchedule);
        xmlAppendText(x, "action", "set");
        char micros[32];
        // Whole microseconds, the rest cut off: 1.5 seconds gives "1500000". 32 bytes hold the
        // longest 64-bit number, 20 characters, with its terminator.
        std::snprintf(micros, sizeof micros, "%" PRId64, static_cast<int64_t>(schedule * 1000000.0));
        xmlAppendText(x, "timestamp", micros);
        xmlAppendText(x, "to", to);
    }
    m.append_attribute("id") = messageID.c_str();
    xmlAppendText(m, "body", text);
    if (!messageType.empty()) {
        xmlAppendText(m.append_child("extension"), "type", "media");
        pugi::xml_node file = m.append_child("file");
        xmlAppendText(file, "type", messageType);
        xmlAppendText(file, "src", url);
        if (!coordinate.empty()) xmlAppendText(file, "location", coordinate);
    }
    // Group messages leave without the request here because XMPPRoom::sendMessage appends it;
    // adding it in both places would double it.
    if (!groupChat) appendReceiptRequest(m);
    return stanza;
}

XMPPStanzaPtr XMPPMessageManager::packedDataMessage(const std::string& url, const std::string& messageType,
                                                    bool groupChat, const std::string& to,
                                                    const std::string& messageID,
                                                    const std::string& coordinate) {
    // messageType must not be empty: packedMessage would then write no file element and url would
    // be lost.
    return packedMessage("", url, messageType, groupChat, to, messageID, coordinate, 0);
}

} // namespace zavrel::messaging
