// Where every part of a chat message's row goes, and how tall the row is: one pure function the
// cell applies and that drawing and hit-testing both read.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"
#include "screens/chat/ChatInvitation.h"
#include "screens/chat/MediaBlock.h"

namespace zavrel::screens::chat {

// History status of a message event.
enum class HistoryStatus : int {
    Sent = 1,
    Incoming = 2,
    Missed = 4,
    Failed = 8,
    ReachedServer = 16,
    Delivered = 32,
    MediaFailed = 64,
    Seen = 128,
};

// Delivery status of a message.
enum class MessageStatus : int {
    New = 1,
    SendFailed = 3,
    Sending = 4,
    ReachedServer = 5,
    Done = 6,
    Failed = 8,
};

// Kind bits of a parsed body.
namespace body_kind {
constexpr int location = 1, image = 2, audio = 4, video = 8, vcard = 16, presentation = 32;
constexpr int conferenceInvitation = 128, whiteboardOpened = 256, meetingOpened = 512;
constexpr int groupInvitation = 1024, ptt = 2048, command = 4096;
} // namespace body_kind

constexpr int chatMediaType = 4;

// What a row shows of one message, read from its history event and parsed body.
struct BubbleMessage {
    int status = 0;
    int messageStatus = 0;
    int mediaType = chatMediaType;
    int kind = 0;
    std::string text;    // the parsed body's text
    std::string content; // the raw content
    std::string sender;
    std::string senderName; // the sender's contact name in a room, when known
    std::string cmdKey, cmdValue;
    std::string remotePartyDisplayName;
    bool privateFriend = false;
    bool showDate = false;
    bool today = false;
    std::string timeText;     // the time, short style
    std::string fullDateText; // the date, full style
    double schedule = 0;      // seconds since 1970 of a scheduled send, 0 for none
    std::string scheduleText; // that time as "yy/MM/dd HH:mm"
    bool mediaFilePresent = false;
    bool mediaUploaded = false; // the media went up: a failure since was the message's own
    double thumbnailHeight = 0;
    // A media body's file, thumbnail, duration or card (its kind, side and anchors come from here).
    MediaBlockInput media;
};

struct BubbleFlags {
    bool editing = false;
    bool groupChat = false;
    std::string scheduleTimer; // the cell's scheduled-send marker
    bool hasEmoticons = false;
    ui::Size emoticonSize; // the emoticon view's size when hasEmoticons
    // A media caption's size (system font 12); the text's measure when unset.
    std::function<ui::Size(const std::string& text, double maxWidth)> captionMeasure;
};

// The most of a text a bubble shows, in characters: every text the composer lets through shows whole.
// A longer one (from another client) shows its start and an ellipsis; a tap shows it whole.
inline constexpr size_t kBubbleTextCharacters = 2000;
struct BubbleText {
    std::string text;
    bool cut = false;
};
// What a bubble shows of `text`: itself, or its first characters followed by "…".
BubbleText bubbleText(const std::string& text);

// Size of a text in the bubble's font, wrapped within maxWidth.
using MeasureText = std::function<ui::Size(const std::string& text, double maxWidth)>;

enum class BubbleKind { Text, GroupNotice, Unknown };
enum class TimeLineTone { Grey, Orange };

struct BubbleLayout {
    BubbleKind kind = BubbleKind::Text;
    bool left = false;
    bool failureMarker = false;
    int messageStatus = 0; // 3 for a failed own message
    std::string text;      // what the text label shows (empty when the emoticon view shows it)
    bool textCut = false;  // the text shows its start only: a tap on it shows it whole
    std::string sender;
    ui::Rect label;
    std::optional<ui::Rect> bubble; // the stretchable image behind the text
    std::optional<ui::Rect> avatar;
    std::optional<ui::Rect> failedButton; // resends a text, re-uploads media
    bool failedResends = false;
    std::optional<ui::Rect> partyLine;
    std::string partyText;
    bool partyLeftAligned = false;
    std::optional<ui::Rect> timeLine;
    std::string timeText;
    TimeLineTone timeTone = TimeLineTone::Grey;
    std::optional<ui::Rect> dateHeader;
    std::string dateText;
    std::optional<ui::Rect> rejoinButton;
    std::string rejoinRoom;
    std::optional<ui::Rect> agreeButton;
    // A whiteboard invitation whose text names a server, port, group and password: "Join" opens it.
    std::optional<ui::Rect> whiteboardButton;
    std::optional<WhiteboardInvitation> whiteboard;
    ui::Rect checkBox;
    bool startsUpload = false;
    std::optional<MediaBlockLayout> media; // the media bubble of a picture, map, card, note or clip
    double height = 0;
};

// The row for `message` in a table `tableWidth` wide; `viewWidth` is the chat screen's width.
BubbleLayout layoutBubble(const BubbleMessage& message, double tableWidth, double viewWidth,
                          const BubbleFlags& flags, const MeasureText& measure);

// The height rule alone, from the text and the kind (a row is never shorter than its layout).
double bubbleRuleHeight(const BubbleMessage& message, double tableWidth, const MeasureText& measure);

// Whether a body gives its row nothing to show (no text, medium, invitation or known command): a
// command of a newer version, or a body cut off on the way. Such a row reads `unsupportedText`.
bool showsNothing(int kind, const std::string& text, const std::string& cmdKey, const std::string& cmdValue);
inline constexpr const char* unsupportedText = "Unsupported message";

// The words under an own message's avatar. A failed media message whose upload went through failed
// in its sending (the peer refused it): "Send failed", as a text's.
std::string statusWords(int status, int messageStatus, bool textMessage, bool mediaUploaded = false);

} // namespace zavrel::screens::chat
