// The room side of the chat screens over the engine: the chat service's rooms, records and
// moderation, and the application's picker, details, calls and push-to-talk through hooks. The chat
// service's notifications are handed to the observers on the main thread, whichever thread posted
// them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/HookList.h"
#include "screens/chat/GroupChatHost.h"

namespace zavrel::messaging {
// Held by reference, so the declaration is enough here; the source file includes the full service.
class XMPPService;
}

namespace zavrel::screens::chat {

// Has two sides: queries and commands that the screens call, and events that reach them through
// addObserver. The events may start on any thread, but observers are called on the main thread
// alone.
class EngineGroupChatHost : public GroupChatHost {
public:
    // The application's part of the work. Each callback may be left empty; the host then returns
    // an empty or default value, or does nothing.
    struct Hooks {
        std::function<std::string()> ownId;
        std::function<std::optional<RoomContact>(const std::string& id)> contact;
        // No value means the status is not known, which keeps that case apart from a real status
        // of 0.
        std::function<std::optional<int>(const std::string& id)> presence;
        // Gets the ids already invited and a callback that takes the contacts picked. The host
        // just passes both on, so calling chosen is up to the hook.
        std::function<void(const std::vector<std::string>& invited,
                           std::function<void(const std::vector<RoomContact>&)> chosen)>
            pickContacts;
        std::function<void(const std::string& room, const std::vector<RoomContact>&)> roomInviteUsers;
        std::function<void(const std::vector<RoomContact>&)> createAndShowChatRoom;
        std::function<void(const RoomContact&)> showContactInfo;
        std::function<void(const std::string& party, bool video)> call;
        // The push-to-talk screen (faked until it exists).
        std::function<PushToTalkState()> pushToTalk;
        std::function<void()> showPushToTalk;
        // An empty string stands for no server when the hook is unset.
        std::function<std::string()> pttServer;
        std::function<void(const std::string& room, const std::string& server)> makePushToTalkCall;
        // The callbacks the wiring gives, as (name, set?).
        ui::HookList hooks() const {
            // Kept by hand beside the fields above: a new callback has to be entered here as well
            // to show up in the list.
            return {ui::hook("ownId", ownId),
                    ui::hook("contact", contact),
                    ui::hook("presence", presence),
                    ui::hook("pickContacts", pickContacts),
                    ui::hook("roomInviteUsers", roomInviteUsers),
                    ui::hook("createAndShowChatRoom", createAndShowChatRoom),
                    ui::hook("showContactInfo", showContactInfo),
                    ui::hook("call", call),
                    ui::hook("pushToTalk", pushToTalk),
                    ui::hook("showPushToTalk", showPushToTalk),
                    ui::hook("pttServer", pttServer),
                    ui::hook("makePushToTalkCall", makePushToTalkCall)};
        }
    };

    // Follows the chat service's centre; "kLeaveGroupChat" goes to appCenter.
    EngineGroupChatHost(
        messaging::XMPPService& xmpp, foundation::NotificationCenter& xmppCenter, Hooks hooks,
        foundation::NotificationCenter& appCenter = foundation::NotificationCenter::defaultCenter());
    // Ends the registration made in the constructor. Events already queued for the main thread are
    // dropped through alive_.
    ~EngineGroupChatHost() override;
    // A copy would not be registered with the centre, whose observer is tied to the address of the
    // host that made it.
    EngineGroupChatHost(const EngineGroupChatHost&) = delete;
    EngineGroupChatHost& operator=(const EngineGroupChatHost&) = delete;

    // A notification from elsewhere (the message manager's subject change, the presence service's
    // events): handed on like the chat service's own. Any thread.
    void notify(const foundation::Notification& notification);

    bool connected() override;
    bool isJoined(const std::string& roomJid) override;
    // The people in the live room; empty when the room is not joined.
    std::vector<std::string> occupants(const std::string& roomJid) override;
    // Read from the stored records, so it does not depend on the room being joined.
    std::vector<std::pair<std::string, std::string>> storedParticipants(const std::string& roomJid) override;
    std::string roomAdmin(const std::string& roomJid) override;
    std::string roomSubject(const std::string& roomJid) override;
    // Asks the service for the room's users and its admin. Nothing is returned to the caller here.
    void requestRoomLists(const std::string& roomJid) override;
    void setGroupSubject(const std::string& roomJid, const std::string& subject) override;
    void kickUser(const std::string& roomJid, const std::string& user) override;
    void banUser(const std::string& roomJid, const std::string& user) override;
    void leaveRoom(const std::string& roomJid) override;
    // Does nothing when the room is not joined.
    void inviteUser(const std::string& roomJid, const std::string& jid, const std::string& message) override;
    bool roomPTTFlag(const std::string& roomJid) override;
    bool isInPushToTalkSession(const std::string& roomJid) override;
    void postLeaveGroupChat(const std::string& roomUserPart) override;
    // The host does not own the observer, which must be removed before it is destroyed. Duplicates
    // are ignored.
    void addObserver(GroupChatEvents* observer) override;
    // Called on the main thread, it also takes effect within a round under way: an observer not
    // yet reached is then skipped.
    void removeObserver(GroupChatEvents* observer) override;
    std::string ownId() override;
    std::optional<RoomContact> contactFor(const std::string& id) override;
    std::optional<int> presenceStatus(const std::string& id) override;
    void pickContacts(const std::vector<std::string>& invited,
                      std::function<void(const std::vector<RoomContact>&)> chosen) override;
    void roomInviteUsers(const std::string& roomJid, const std::vector<RoomContact>& contacts) override;
    void createAndShowChatRoom(const std::vector<RoomContact>& contacts) override;
    void showContactInfo(const RoomContact& contact) override;
    void call(const std::string& party, bool video) override;
    PushToTalkState pushToTalk() override;
    void showPushToTalk() override;
    std::string pttServer() override;
    void makePushToTalkCall(const std::string& roomUserPart, const std::string& server) override;

private:
    // Takes the event as a function, so that one place handles the thread change, the lifetime
    // check and the walk over the observers. The function must own the data it uses, as it may run
    // later.
    void deliver(std::function<void(GroupChatEvents&)> event);

    // The service and both centres are references the host does not own, so they must outlive it;
    // the destructor still uses xmppCenter_.
    messaging::XMPPService& xmpp_;
    foundation::NotificationCenter& xmppCenter_;
    foundation::NotificationCenter& appCenter_;
    Hooks hooks_;
    // Its value is never read. Queued events hold a weak pointer to it and take its expiry as the
    // sign that the host is gone, so no lasting shared copy may be handed out.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::mutex observersMutex_; // guards observers_
    // Plain pointers without duplicates, called in the order they were added.
    std::vector<GroupChatEvents*> observers_;
};

} // namespace zavrel::screens::chat
