// What the chat screen's room side and its settings panel need: the chat service's rooms, their
// stored records and moderation, presence, and the rest of the application (the contact picker and
// details, calls, push-to-talk). The window hands in the engine's; tests a recording fake or the
// engine's over a real server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zavrel::screens::chat {

// A person of a room as the panel lists them.
struct RoomContact {
    std::string xtarnId;
    std::string displayName;
    std::string firstName{}, lastName{};
    bool lastNameFirst = false; // the address book's composite-name order
    std::string avatarPath{};   // empty: the default avatar
    bool known = false;         // found in the contacts (false: made from the id)
};

// The push-to-talk screen's state as the room bar reads it.
struct PushToTalkState {
    bool hasSession = false;
    std::string strRoomPTT; // the room user part of the running session
    int joinedCount = 0;    // PTTlistJoin
};

// The chat service's notifications that concern a room. Always delivered on the main thread, in the
// order they were posted.
class GroupChatEvents {
public:
    virtual ~GroupChatEvents() = default;
    virtual void roomDidJoin(const std::string& /*roomJid*/) {}
    virtual void roomSubjectChanged(const std::string& /*roomJid*/) {}
    // A room's push-to-talk flag changed (empty: re-evaluate whatever room).
    virtual void pttPresence(const std::string& /*roomJid*/) {}
    // "connected", "CONNECTING" or "Disconnect".
    virtual void groupChatDisconnect(const std::string& /*state*/) {}
    // A presence from the full JID.
    virtual void presenceReceived(const std::string& /*from*/) {}
    virtual void adminUpdate() {}
    // A contact's presence changed (event types 0 and 1 of the presence service).
    virtual void contactPresenceChanged() {}
    // The push-to-talk screen's list of people changed ("LISTPTT").
    virtual void pttListChanged() {}
};

class GroupChatHost {
public:
    virtual ~GroupChatHost() = default;

    // ---- the chat service
    virtual bool connected() = 0;
    // The room is joined now (the screen adopts it).
    virtual bool isJoined(const std::string& roomJid) = 0;
    // The occupants' nicknames, in the room's order.
    virtual std::vector<std::string> occupants(const std::string& roomJid) = 0;
    // The stored participant entries (id, name), in order.
    virtual std::vector<std::pair<std::string, std::string>>
    storedParticipants(const std::string& roomJid) = 0;
    virtual std::string roomAdmin(const std::string& roomJid) = 0;
    virtual std::string roomSubject(const std::string& roomJid) = 0;
    // Asks the room for its admin and owner lists (answers come as adminUpdate).
    virtual void requestRoomLists(const std::string& roomJid) = 0;
    virtual void setGroupSubject(const std::string& roomJid, const std::string& subject) = 0;
    virtual void kickUser(const std::string& roomJid, const std::string& user) = 0;
    virtual void banUser(const std::string& roomJid, const std::string& user) = 0;
    virtual void leaveRoom(const std::string& roomJid) = 0;
    virtual void inviteUser(const std::string& roomJid, const std::string& jid,
                            const std::string& message) = 0;
    virtual bool roomPTTFlag(const std::string& roomJid) = 0;
    virtual bool isInPushToTalkSession(const std::string& roomJid) = 0;
    // "kLeaveGroupChat" with the room's user part.
    virtual void postLeaveGroupChat(const std::string& roomUserPart) = 0;

    virtual void addObserver(GroupChatEvents* observer) = 0;
    virtual void removeObserver(GroupChatEvents* observer) = 0;

    // ---- people
    virtual std::string ownId() = 0;
    virtual std::optional<RoomContact> contactFor(const std::string& id) = 0;
    // The presence status of the contact's main number; nullopt without a presence.
    virtual std::optional<int> presenceStatus(const std::string& id) = 0;

    // ---- the rest of the application
    // The buddy list in multi-select, leaving out the invited ids; chosen gets the picked contacts
    // (never called when the picker is closed).
    virtual void pickContacts(const std::vector<std::string>& invited,
                              std::function<void(const std::vector<RoomContact>&)> chosen) = 0;
    virtual void roomInviteUsers(const std::string& roomJid, const std::vector<RoomContact>& contacts) = 0;
    virtual void createAndShowChatRoom(const std::vector<RoomContact>& contacts) = 0;
    virtual void showContactInfo(const RoomContact& contact) = 0;
    // An audio call to the URI, or an audio and video call.
    virtual void call(const std::string& party, bool video) = 0;
    virtual PushToTalkState pushToTalk() = 0;
    virtual void showPushToTalk() = 0;
    virtual std::string pttServer() = 0;
    virtual void makePushToTalkCall(const std::string& roomUserPart, const std::string& server) = 0;
};

} // namespace zavrel::screens::chat
