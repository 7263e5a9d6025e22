// Where chat messages leave and enter the application layer: sends a stored chat message to its
// party (SIP MESSAGE for a person, the XMPP room for a room), forwards, sends friend commands, and
// turns every message the XMPP service receives into a history status change, a room subject
// change, an incoming chat event (the SIP chat event's shape, session id 100), a friend-request
// event or a chat-state notification.
//
// Call on the main thread (the XMPP service posts its messages there).
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/XMPPStanza.h"

namespace zavrel::engine {
class NgnHistoryEvent;
class NgnHistorySMSEvent;
class NgnHistoryService;
class NgnIncomingMessageAnswer;
class NgnMessagingEventArgs;
class NgnSipMessageSender;
} // namespace zavrel::engine

namespace zavrel::messaging {

class XMPPService;

inline constexpr const char* kChatStateChanged = "kChatStateChanged";
inline constexpr const char* kREFESHSCHEDULELIST = "REFESHSCHEDULELIST";
inline constexpr const char* kXMPP_ROOM_DID_SUBJECT_CHANGE = "XMPP_ROOM_DID_SUBJECT_CHANGE";

class iZavrelMessageManager {
public:
    // What the manager works with. Unset parts make the matching operation fail visibly.
    struct Context {
        XMPPService* xmpp = nullptr;
        std::shared_ptr<engine::NgnHistoryService> history;
        engine::NgnSipMessageSender* sip = nullptr;
        // The signed-in service id (X-ID), without domain.
        std::function<std::string()> ownServiceId;
        // True when the party is one of the user's private friends.
        std::function<bool(const std::string& uri)> isMyPrivateFriend;
        // Starts the upload of an event's medium; false when it cannot start.
        std::function<bool(const std::shared_ptr<engine::NgnHistorySMSEvent>&)> upload;
        // The web base URL with a path ("/m2/x.php").
        std::function<std::string(const std::string& path)> webUrl;
        // Receives incoming chat events; by default they are posted on the main thread under
        // "NgnMessagingEventArgs_Name".
        std::function<void(std::shared_ptr<engine::NgnMessagingEventArgs>)> postChatEvent;
        // Receives the other notifications (kChatStateChanged, REFESHSCHEDULELIST, subject change);
        // by default the default centre on the main thread.
        std::function<void(const std::string& name, foundation::ObjectPtr object)> postNotification;
    };

    explicit iZavrelMessageManager(Context context);
    // The application's instance; its context is set by the application shell.
    static iZavrelMessageManager& sharedInstance();
    void setContext(Context context);

    // Routing: a person's message as a SIP MESSAGE, a room's over the chat service, and a person's
    // scheduled message to the chat service, which sends it at its time. The event's status words say
    // how it went.
    void sendMessage(const std::shared_ptr<engine::NgnHistorySMSEvent>& event);
    // A text chat message over SIP, stored in the history; true when the stack took it for sending
    // (false: empty text, a room, or no SIP sender; the stored event then shows failed).
    bool sendSipMessage(const std::string& text, const std::string& remoteParty);
    // A new own message: stored, then sent (sendMessage). One that cannot be stored is not sent
    // (false), since the peer would then hold a message this side never shows.
    bool addAndSendMessage(const std::shared_ptr<engine::NgnHistorySMSEvent>& event);
    // Marks a new own message, sent at once, as waiting for its answer (a person's, or the server's
    // receipt in a room) before its first write: the history then keeps it as failed until the
    // answer, however it ends meanwhile (an upload still running, a program killed).
    static void markAwaitingAnswer(engine::NgnHistoryEvent& event);
    void sendTextMessage(const std::string& text, const std::string& remoteParty);
    // The forwarded copy, stored (its status says how the sending went); null without an event.
    std::shared_ptr<engine::NgnHistorySMSEvent>
    forwardMessage(const std::shared_ptr<engine::NgnHistorySMSEvent>& event, const std::string& remoteParty);
    bool sendWhiteboardCommandMessage(const std::string& text, const std::string& remoteParty) {
        return sendSipMessage(text, remoteParty);
    }
    // action "add_contact" or "agree_contact"; friendUri the friend's id.
    void sendContactMessage(const std::string& action, const std::string& friendId);
    bool uploadMediaMessage(const std::shared_ptr<engine::NgnHistorySMSEvent>& event);
    // The upload listener's callback: reply is the server's JSON text.
    void finishUpload(const std::shared_ptr<engine::NgnHistorySMSEvent>& event, bool result,
                      const std::string& reply);

    // Incoming.
    void xmppChatMessageIncoming(const XMPPStanzaConstPtr& message);
    void updateMessageStatus(const pugi::xml_node& message);
    void receivedChatMessage(const pugi::xml_node& message);
    void receivedAddFriendMessage(const pugi::xml_node& message);
    void renameRoomSubject(const pugi::xml_node& message);

    // The command body "friend" commands use.
    static std::string commandSMS(const std::string& cmd, const std::string& value,
                                  const std::string& meetingId);

private:
    Context ctx() const;
    // Whether a receipt's sender (a full or bare JID) is the party a message went to: the user, or a
    // member of the room for a room message.
    bool isFromParty(const std::string& party, const std::string& from) const;
    // The history's copy of this message, when it holds one already: an incoming event with the id from
    // that sender.
    std::shared_ptr<engine::NgnHistoryEvent>
    storedIncoming(const std::string& msgId, const std::string& sender, const std::string& party) const;
    // False when it could not be written (or there is no history).
    bool store(const std::shared_ptr<engine::NgnHistoryEvent>& event, bool insert);
    void post(const std::string& name, foundation::ObjectPtr object);
    // answer, when given, hears whether whoever received the event stored it.
    void postChat(const std::string& content, const std::string& contentType, const std::string& username,
                  const std::string& from, const std::string& time, const std::string& msgId,
                  std::shared_ptr<engine::NgnIncomingMessageAnswer> answer = nullptr);
    // With an event: its id goes with it, and the peer's answer (or none) makes it delivered or failed.
    bool sendOverSip(const std::string& user, const std::string& content, const std::string& contentType,
                     const std::shared_ptr<engine::NgnHistorySMSEvent>& event = nullptr);

    mutable std::mutex mutex_; // guards context_
    Context context_;
    // What the manager hands to later calls holds it weakly.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zavrel::messaging
