// The window's side of every incoming chat message: stored in the history and announced by where the
// user is (a vibration, a banner, the icon badge, a notification, the message tone); the chat
// service's room notices become "System" lines of the room; history changes reach the chats list, the
// open chat screen and the tabs' unseen badges; a peer's typing notice reaches the open chat screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/HookList.h"
#include "screens/chat/ChatEventRouting.h"

namespace zavrel::engine {
class NgnHistoryService;
class NgnMessagingEventArgs;
} // namespace zavrel::engine
namespace zavrel::messaging {
class XMPPStanza;
}
namespace zavrel::screens::chat {
class ChatViewController;
class MessagesViewController;
} // namespace zavrel::screens::chat

namespace zavrel::screens {

// Where the user is, read from the window: the chats list's view and the chat screen's view in the key
// window, the application active, the chat screen on top of the chats list's navigation.
ChatWhere whereInWindow(chat::MessagesViewController* list, chat::ChatViewController* screen);

// The chat service's notices of this user removed from a room, each told as a System line of the room:
// the notification's name and the line's text (to localise).
struct RoomRemovalNotice {
    const char* notification;
    const char* text;
};
const std::vector<RoomRemovalNotice>& roomRemovalNotices();

class ChatEventRouter {
public:
    struct Hooks {
        std::shared_ptr<engine::NgnHistoryService> history;
        // Where the user is now; whereInWindow() reads it from the window's screens.
        std::function<ChatWhere()> where;
        // The display name of a user id's contact, empty without one.
        std::function<std::string(const std::string& id)> contactName;
        // The push-to-talk screen's banner and the call page's message tip (their screens come later).
        std::function<void(BannerPlace place, const std::string& title, const std::string& subtitle)>
            otherBanner;
        std::function<void()> playMessageTone;
        // Each local notification presented (the desktop shows it over D-Bus while minimised), with
        // the display name of the sender's contact (empty without one).
        std::function<void(const std::string& body, const std::string& chatParty,
                           const std::string& senderName)>
            notified;
        // A whiteboard or document invitation to open: the body's text and the meeting it names (empty
        // for none).
        std::function<void(const std::string&text, const std::string&meetingId)> openWhiteboard, openDocument;
        // A presentation message ("DL" opens the viewer, "GP" turns its page): the sender, the body and
        // its content type. False when it is refused, which its sender is answered.
        std::function<bool(const std::string& party, const std::string& body, const std::string& contentType)>
            presentation;
        // A message sent again that was read here already: its read receipt ("displayed") goes again, since
        // the sender's resend would otherwise end at "Delivered".
        std::function<void(const std::string& msgId, const std::string& party)> displayed;
        // The tabs' unseen badges ("" for none).
        std::function<void(const std::string&badge)> setChatsBadge, setCallsBadge;
        // A System notice goes out as a messaging event; by default posted on the main thread.
        std::function<void(std::shared_ptr<engine::NgnMessagingEventArgs>)> postChatEvent;
        std::function<double()> now;
        // The callbacks the wiring gives, as (name, set?).
        ui::HookList hooks() const {
            return {ui::hook("history", history),
                    ui::hook("where", where),
                    ui::hook("contactName", contactName),
                    ui::hook("otherBanner", otherBanner),
                    ui::hook("playMessageTone", playMessageTone),
                    ui::hook("notified", notified),
                    ui::hook("openWhiteboard", openWhiteboard),
                    ui::hook("openDocument", openDocument),
                    ui::hook("presentation", presentation),
                    ui::hook("displayed", displayed),
                    ui::hook("setChatsBadge", setChatsBadge),
                    ui::hook("setCallsBadge", setCallsBadge),
                    ui::hook("postChatEvent", postChatEvent),
                    ui::hook("now", now)};
        }
    };

    explicit ChatEventRouter(Hooks hooks);

    // The chats list receives history changes while it exists.
    void setChatsList(std::weak_ptr<chat::MessagesViewController> list) { list_ = std::move(list); }
    // The chat screens the user sees receive history changes and typing notices of their party: one
    // that comes on screen takes them, one that goes gives them back (to the one below it once that
    // shows again). Follows the screen's own comings and goings.
    void follow(chat::ChatViewController& screen);
    void chatScreenShown(chat::ChatViewController& screen, bool shown);
    // The chat screen shown last and still shown (none: no chat on screen).
    std::shared_ptr<chat::ChatViewController> chatScreen() const;

    // "NgnMessagingEventArgs_Name": an incoming message (type 4 with a payload), others are ignored.
    void onMessagingEvent(const engine::NgnMessagingEventArgs& event);
    // "NgnHistoryEventArgs_Name": the tabs' badges, then the chats list and the open chat screen.
    void onHistoryEvent(int type, int64_t eventId, int mediaType);
    // "kChatStateChanged": to the open chat screen.
    void onChatState(const messaging::XMPPStanza& message);
    // A room notice of the chat service ("kReceiveKickedPresence", "kReceiveBanedPresence",
    // "kReceivePTTPresence" once the room's push-to-talk has ended, a room this user made) as a
    // System line of that room.
    void postSystemNotice(const std::string& room, const std::string& text);

    bool hasOfflineMessage() const { return hasOfflineMessage_; }
    // Vibrations asked for: the desktop has nothing that vibrates, so they are counted and logged once.
    int vibrations() const { return vibrations_; }

private:
    Hooks hooks_;
    std::weak_ptr<chat::MessagesViewController> list_;
    std::vector<std::shared_ptr<chat::ChatViewController>> shownScreens() const;
    std::vector<std::weak_ptr<chat::ChatViewController>> shown_; // oldest first
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);      // for the screens' observers
    bool hasOfflineMessage_ = true;
    // The stored messages the window's title counts; each read takes one off.
    std::set<int64_t> inTitleCount_;
    void uncountSeen(engine::NgnHistoryService& history);
    bool vibrationLogged_ = false;
    int vibrations_ = 0;
};

} // namespace zavrel::screens
