/*
 * Addresses messages to one group-chat room, builds its configuration requests and keeps its
 * subject and occupants in memory. Stanzas go out through the injected send_, whose result is
 * handed straight back without waiting for a reply. The mutex covers only the subject and the
 * occupants and is not held while sending, so the sender may call back into the room.
 */
#include "messaging/XMPPRoom.h"

#include "messaging/XMPPMessageManager.h"
#include "messaging/XMPPNamespaces.h"

namespace zavrel::messaging {

// send and nextId are called without a check, so both must hold a callable: an empty std::function
// throws.
XMPPRoom::XMPPRoom(std::string roomJid, std::string nickname, Sender send, IdMaker nextId)
    : roomJid_(std::move(roomJid)), nickname_(std::move(nickname)), send_(std::move(send)),
      nextId_(std::move(nextId)) {}

// The receipt request is added anew on each call, so every send needs a fresh stanza.
bool XMPPRoom::sendMessage(XMPPStanza& message, const std::string& messageId) {
    pugi::xml_node m = message.element();
    xmlSetAttribute(m, "to", roomJid_);
    xmlSetAttribute(m, "type", "groupchat");
    xmlSetAttribute(m, "id", messageId);
    XMPPMessageManager::appendReceiptRequest(m);
    return send_(message);
}

bool XMPPRoom::fetchConfigurationForm() {
    XMPPStanza iq("iq");
    pugi::xml_node e = iq.element();
    e.append_attribute("type") = "get";
    e.append_attribute("to") = roomJid_.c_str();
    // The temporary id lives until the end of this statement, and pugixml copies the text into the
    // document.
    e.append_attribute("id") = nextId_().c_str();
    xmlAppend(e, "query", ns::kMucOwner);
    return send_(iq);
}

bool XMPPRoom::configureRoomAtributes() {
    XMPPStanza iq("iq");
    pugi::xml_node e = iq.element();
    e.append_attribute("type") = "set";
    e.append_attribute("to") = roomJid_.c_str();
    e.append_attribute("id") = nextId_().c_str();
    pugi::xml_node x = xmlAppend(xmlAppend(e, "query", ns::kMucOwner), "x", "jabber:x:data");
    x.append_attribute("type") = "submit";
    // Servers only take a configuration form that names its type (XEP-0045, XEP-0068).
    pugi::xml_node formType = x.append_child("field");
    formType.append_attribute("var") = "FORM_TYPE";
    formType.append_attribute("type") = "hidden";
    xmlAppendText(formType, "value", "http://jabber.org/protocol/muc#roomconfig");
    // Together these ask for a public, lasting room that non-members may enter and whose occupants
    // may invite others.
    static const std::pair<const char*, const char*> kFields[] = {
        {"muc#roomconfig_publicroom", "1"},
        {"muc#roomconfig_allowinvites", "1"},
        {"muc#roomconfig_persistentroom", "1"},
        {"muc#roomconfig_membersonly", "0"},
    };
    for (const auto& [var, value] : kFields) {
        pugi::xml_node field = x.append_child("field");
        field.append_attribute("var") = var;
        xmlAppendText(field, "value", value);
    }
    return send_(iq);
}

std::string XMPPRoom::roomSubject() const {
    std::lock_guard lock(mutex_);
    return subject_;
}

void XMPPRoom::setRoomSubject(const std::string& subject) {
    std::lock_guard lock(mutex_);
    subject_ = subject;
}

void XMPPRoom::addOccupant(const std::string& nickname) {
    std::lock_guard lock(mutex_);
    occupants_.insert(nickname);
}

void XMPPRoom::removeOccupant(const std::string& nickname) {
    std::lock_guard lock(mutex_);
    occupants_.erase(nickname);
}

bool XMPPRoom::hasOccupant(const std::string& nickname) const {
    std::lock_guard lock(mutex_);
    return occupants_.count(nickname) > 0;
}

std::vector<std::string> XMPPRoom::occupantList() const {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the caller can walk the list while occupants change. The set
    // yields the names sorted, not in order of joining.
    return {occupants_.begin(), occupants_.end()};
}

} // namespace zavrel::messaging
