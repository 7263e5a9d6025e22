/*
 * Turns the chat service's notifications into calls on the registered observers, and passes the
 * screens' room requests to that service. A notification enters through notify, which copies out
 * the values it needs, and deliver then runs the observer calls on the main thread, at once or
 * queued. Room requests go the other way: a JID is looked up with searchRoomFromId and the room
 * found is handed to the service. Stored participants and the admin come from the records instead,
 * and the application's screens are reached through hooks_.
 */
#include "screens/chat/EngineGroupChatHost.h"

#include <algorithm>

#include "messaging/XMPPNamespaces.h"
#include "messaging/XMPPRoomRecords.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::screens::chat {

using messaging::XMPPRoomRecords;
using messaging::XMPPService;

namespace {

// For notifications whose object is an XMPPText. An object of another type, or none, gives an
// empty string, and the event is still delivered with it.
std::string textOf(const foundation::Notification& n) {
    auto text = n.objectAs<messaging::XMPPText>();
    return text ? text->text : std::string();
}

} // namespace

EngineGroupChatHost::EngineGroupChatHost(messaging::XMPPService& xmpp,
                                         foundation::NotificationCenter& xmppCenter, Hooks hooks,
                                         foundation::NotificationCenter& appCenter)
    : xmpp_(xmpp), xmppCenter_(xmppCenter), appCenter_(appCenter), hooks_(std::move(hooks)) {
    // this serves as the observer's token, which the destructor uses to remove it. The lambda
    // holds a plain pointer to the host, so the registration must not outlive it.
    xmppCenter_.addObserver(this, "", [this](const foundation::Notification& n) { notify(n); });
}

EngineGroupChatHost::~EngineGroupChatHost() {
    xmppCenter_.removeObserver(this);
}

void EngineGroupChatHost::notify(const foundation::Notification& n) {
    // Names that match no branch are ignored, so the centre may carry other notifications as well.
    const std::string& name = n.name;
    if (name == messaging::kXMPP_ROOM_DID_JOIN) {
        auto room = n.objectAs<messaging::XMPPRoom>();
        if (!room) return;
        // The JID is copied into the event rather than read from the notification later, since the
        // event may run after the posting call has returned.
        deliver([jid = room->roomJID()](GroupChatEvents& o) { o.roomDidJoin(jid); });
    } else if (name == messaging::kXMPP_ROOM_DID_SUBJECT_CHANGE) {
        deliver([room = textOf(n)](GroupChatEvents& o) { o.roomSubjectChanged(room); });
    } else if (name == messaging::kReceivePTTPresence) {
        deliver([room = textOf(n)](GroupChatEvents& o) { o.pttPresence(room); });
    } else if (name == messaging::kGROUP_CHAT_DISCONNECT) {
        deliver([state = textOf(n)](GroupChatEvents& o) { o.groupChatDisconnect(state); });
    } else if (name == messaging::kXMPP_RECEIVE_PRESENCE) {
        auto stanza = n.objectAs<messaging::XMPPStanza>();
        if (!stanza) return;
        // value() points into the stanza's own XML, hence the copy into a string. pugixml gives an
        // empty string for a missing attribute, so a presence without a sender arrives as "".
        deliver([from = std::string(stanza->element().attribute("from").value())](GroupChatEvents& o) {
            o.presenceReceived(from);
        });
    } else if (name == messaging::kXMPP_ADMIN_UPDATE) {
        deliver([](GroupChatEvents& o) { o.adminUpdate(); });
    } else if (name == "NgnPresenceEventArgs_Name") {
        deliver([](GroupChatEvents& o) { o.contactPresenceChanged(); });
    } else if (name == "LISTPTT") {
        deliver([](GroupChatEvents& o) { o.pttListChanged(); });
    }
}

void EngineGroupChatHost::deliver(std::function<void(GroupChatEvents&)> event) {
    // The chat service may post from its own threads: observers are views, called on the main thread.
    auto run = [this, alive = std::weak_ptr<int>(alive_), event = std::move(event)] {
        // The weak pointer expires with the host, so an event still queued at that moment ends
        // here before it touches a member. A shared copy would keep the count up and defeat the
        // test. For this to hold, the host must be destroyed on the main thread, where the queued
        // events run.
        if (alive.expired()) return;
        std::vector<GroupChatEvents*> now;
        {
            std::lock_guard lock(observersMutex_);
            // Works on a snapshot, so a handler may add or remove observers without upsetting the
            // loop. One added during the round is first called for the next event.
            now = observers_;
        }
        for (GroupChatEvents* o : now) {
            {
                // One removed by an earlier observer's handling is not called.
                std::lock_guard lock(observersMutex_);
                // With A and B registered, if A's handler removes B, the snapshot still holds B
                // but observers_ does not, so B is skipped. The lock ends with this block, before
                // the call below: std::mutex is not recursive, and a handler that calls
                // removeObserver would otherwise lock it twice.
                if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) continue;
            }
            event(*o);
        }
    };
    // On the main thread the observers have been called by the time notify returns; from other
    // threads the caller does not wait for them. An event posted on the main thread can thus
    // overtake one still queued.
    if (foundation::isMainThread())
        run();
    else
        foundation::dispatchMain(std::move(run));
}

void EngineGroupChatHost::addObserver(GroupChatEvents* observer) {
    std::lock_guard lock(observersMutex_);
    // Adding the same observer twice has no effect, so it gets each event once and a single
    // removal is enough.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void EngineGroupChatHost::removeObserver(GroupChatEvents* observer) {
    std::lock_guard lock(observersMutex_);
    // Removing an observer that is not registered does nothing.
    std::erase(observers_, observer);
}

bool EngineGroupChatHost::connected() {
    return xmpp_.connected();
}

bool EngineGroupChatHost::isJoined(const std::string& roomJid) {
    // A room counts as joined when the service can find it by its JID.
    return xmpp_.searchRoomFromId(roomJid) != nullptr;
}

std::vector<std::string> EngineGroupChatHost::occupants(const std::string& roomJid) {
    auto room = xmpp_.searchRoomFromId(roomJid);
    // The list comes from the live room, so a room that is not found gives an empty one;
    // storedParticipants reads the records and needs no such room.
    return room ? room->occupantList() : std::vector<std::string>();
}

std::vector<std::pair<std::string, std::string>>
EngineGroupChatHost::storedParticipants(const std::string& roomJid) {
    return XMPPRoomRecords::getParticipants(roomJid);
}

std::string EngineGroupChatHost::roomAdmin(const std::string& roomJid) {
    return XMPPRoomRecords::getRoomAdmin(roomJid);
}

std::string EngineGroupChatHost::roomSubject(const std::string& roomJid) {
    return xmpp_.getRoomSubject(roomJid);
}

void EngineGroupChatHost::requestRoomLists(const std::string& roomJid) {
    auto room = xmpp_.searchRoomFromId(roomJid);
    xmpp_.getUserInRoom(room);
    xmpp_.getAdmin(room);
}

void EngineGroupChatHost::setGroupSubject(const std::string& roomJid, const std::string& subject) {
    // The service's moderation calls take the room object, not the JID, so each of them starts
    // with this lookup.
    xmpp_.setGroupSubject(xmpp_.searchRoomFromId(roomJid), subject);
}

void EngineGroupChatHost::kickUser(const std::string& roomJid, const std::string& user) {
    xmpp_.kickUser(xmpp_.searchRoomFromId(roomJid), user);
}

void EngineGroupChatHost::banUser(const std::string& roomJid, const std::string& user) {
    xmpp_.banUser(xmpp_.searchRoomFromId(roomJid), user);
}

void EngineGroupChatHost::leaveRoom(const std::string& roomJid) {
    xmpp_.leaveRoom(xmpp_.searchRoomFromId(roomJid));
}

void EngineGroupChatHost::inviteUser(const std::string& roomJid, const std::string& jid,
                                     const std::string& message) {
    // Without a room the service knows, no invitation is sent and the caller is not told.
    if (!xmpp_.searchRoomFromId(roomJid)) return;
    messaging::XMPPStanza invite("message");
    // The stanza is addressed to the room, which passes the invitation on; the person invited is
    // named in the inner invite element. Swapping the two addresses would send it to the wrong
    // place.
    invite.element().append_attribute("to") = roomJid.c_str();
    pugi::xml_node x = invite.element().append_child("x");
    x.append_attribute("xmlns") = messaging::ns::kMucUser;
    pugi::xml_node item = x.append_child("invite");
    item.append_attribute("to") = jid.c_str();
    // pugixml copies the text and escapes it when the XML is written, so the message may contain
    // characters such as an ampersand.
    item.append_child("reason").text().set(message.c_str());
    xmpp_.sendElement(invite);
}

bool EngineGroupChatHost::roomPTTFlag(const std::string& roomJid) {
    return xmpp_.getRoomPTTFlag(roomJid);
}

bool EngineGroupChatHost::isInPushToTalkSession(const std::string& roomJid) {
    return xmpp_.isInPushToTalkSession(xmpp_.searchRoomFromId(roomJid));
}

void EngineGroupChatHost::postLeaveGroupChat(const std::string& roomUserPart) {
    // Posted on the application's centre, not the chat service's. The user part travels in an
    // XMPPText, so receivers must read it as that type.
    appCenter_.postNotificationName("kLeaveGroupChat", std::make_shared<messaging::XMPPText>(roomUserPart));
}

std::string EngineGroupChatHost::ownId() {
    return hooks_.ownId ? hooks_.ownId() : std::string();
}

std::optional<RoomContact> EngineGroupChatHost::contactFor(const std::string& id) {
    // An unset hook and an unknown contact look the same to the caller: no value.
    return hooks_.contact ? hooks_.contact(id) : std::nullopt;
}

std::optional<int> EngineGroupChatHost::presenceStatus(const std::string& id) {
    return hooks_.presence ? hooks_.presence(id) : std::nullopt;
}

void EngineGroupChatHost::pickContacts(const std::vector<std::string>& invited,
                                       std::function<void(const std::vector<RoomContact>&)> chosen) {
    // Without the hook, chosen is never called, so callers must not count on an answer.
    if (hooks_.pickContacts) hooks_.pickContacts(invited, std::move(chosen));
}

void EngineGroupChatHost::roomInviteUsers(const std::string& roomJid,
                                          const std::vector<RoomContact>& contacts) {
    if (hooks_.roomInviteUsers) hooks_.roomInviteUsers(roomJid, contacts);
}

void EngineGroupChatHost::createAndShowChatRoom(const std::vector<RoomContact>& contacts) {
    if (hooks_.createAndShowChatRoom) hooks_.createAndShowChatRoom(contacts);
}

void EngineGroupChatHost::showContactInfo(const RoomContact& contact) {
    if (hooks_.showContactInfo) hooks_.showContactInfo(contact);
}

void EngineGroupChatHost::call(const std::string& party, bool video) {
    if (hooks_.call) hooks_.call(party, video);
}

PushToTalkState EngineGroupChatHost::pushToTalk() {
    // Without the hook the caller gets a default-constructed state.
    return hooks_.pushToTalk ? hooks_.pushToTalk() : PushToTalkState{};
}

void EngineGroupChatHost::showPushToTalk() {
    if (hooks_.showPushToTalk) hooks_.showPushToTalk();
}

std::string EngineGroupChatHost::pttServer() {
    return hooks_.pttServer ? hooks_.pttServer() : std::string();
}

void EngineGroupChatHost::makePushToTalkCall(const std::string& roomUserPart, const std::string& server) {
    if (hooks_.makePushToTalkCall) hooks_.makePushToTalkCall(roomUserPart, server);
}

} // namespace zavrel::screens::chat
