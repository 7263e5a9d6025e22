// What an incoming chat message sets off, by where the user is: a vibration, a banner, the history
// record, the icon badge, a notification, the message tone. Pure, so each place is a table row.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zavrel::screens {

// The incoming message as the router reads it.
struct IncomingChat {
    std::string sender;   // the room member for a room message, else the peer; trimmed
    std::string username; // the peer or the room address
    bool room = false;
    bool chatLike = true; // a chat message or a one-to-one whiteboard invitation
    std::string contentType;
    std::string contactName; // the sender's contact's display name, empty without one
    std::string text;        // the body's text
    int bodyKind = 0;
    std::string description; // the body's one-line description
    double sendTime = 0;     // above 0 for a message that waited on the server
};

// Where the user is when it arrives.
struct ChatWhere {
    bool chatScreenShown = false;
    bool chatsListShown = false;
    bool recordingAudio = false;
    bool pushToTalkShown = false;
    bool callActive = false;
    bool appActive = true;
    bool chatScreenOnTop = false; // the chats list's navigation shows the chat screen
    bool hasOfflineMessage = false;
    bool pushDelivery = false; // a push token and a push-capable server
};

enum class BannerPlace { None, PushToTalk, CallTip, TabBar };

struct ChatRouting {
    bool vibrate = false;
    BannerPlace banner = BannerPlace::None;
    std::string bannerTitle, bannerSubtitle;
    bool store = false;
    bool raiseIconBadge = false;
    std::optional<std::string> keyedNotification; // "<peer>: <description>", opened as the chat
    std::optional<std::string> plainNotification;
    bool tone = false;
    bool clearOfflineFlag = false;
};

// The send time in the first ten characters of a "time" extra (all of it when shorter); 0 for none,
// and for one not finite, before 2000 or more than a day after `now` (logged).
double sendTimeFromExtra(const std::string& time, double now);

// The text shown for a body, by kind when it has no text, cut before a "<sender>" marker.
std::string bannerSubtitle(const std::string& text, int bodyKind);
std::string notificationText(const std::string& text, int bodyKind);

ChatRouting routeChatEvent(const IncomingChat& message, const ChatWhere& where);

// A room's title: its subject; else its other participants' names; else "<admin>'s group"; else
// "Group chat". participants is the ";"-joined "<id>,<name>" text; names maps ids to contact names.
std::string roomTitle(const std::string& subject, const std::string& participants, const std::string& ownId,
                      const std::string& ownDisplayName, const std::string& admin,
                      const std::function<std::string(const std::string&)>& contactName);

} // namespace zavrel::screens
