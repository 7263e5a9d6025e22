#include "screens/chat/BubbleLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/TextSplit.h"
#include "screens/chat/ChatInvitation.h"
#include "screens/chat/ChatStyle.h"

namespace zavrel::screens::chat {

namespace {

constexpr const char* senderMarker = "<sender>";
constexpr const char* joinedNotice = "has just joined this group";
constexpr const char* leftNotice = "has just left this group";

bool contains(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

double bottom(const ui::Rect& r) {
    return r.origin.y + r.size.height;
}
double right(const ui::Rect& r) {
    return r.origin.x + r.size.width;
}

bool isNotice(const std::string& text) {
    return contains(text, joinedNotice) || contains(text, leftNotice);
}

// "Rejoin": beside an incoming bubble, before an own one.
ui::Rect replyButtonFrame(bool left) {
    return left ? ui::Rect(237, 16, 70, 40) : ui::Rect(2, 16, 70, 40);
}

// The whiteboard's shorter "Join" keeps clear of the wider "[WhiteBoard message]" bubble.
ui::Rect whiteboardButtonFrame(bool left) {
    return left ? ui::Rect(262, 16, 56, 40) : ui::Rect(2, 16, 56, 40);
}

} // namespace

std::string statusWords(int status, int messageStatus, bool textMessage, bool mediaUploaded) {
    switch (static_cast<MessageStatus>(messageStatus)) {
    case MessageStatus::Sending:
        return "Sending...";
    case MessageStatus::New:
        return "Uploading...";
    case MessageStatus::SendFailed:
        return textMessage || mediaUploaded ? "Send failed" : "Upload failed";
    default:
        break;
    }
    if (status == static_cast<int>(HistoryStatus::ReachedServer)) return "Sent";
    // A one-to-one MESSAGE is answered by the peer itself, so "sent" already reads "Delivered".
    if (status == static_cast<int>(HistoryStatus::Delivered) ||
        status == static_cast<int>(HistoryStatus::Sent))
        return "Delivered";
    return {};
}

BubbleText bubbleText(const std::string& text) {
    // Whole texts are the rule: only a text longer than the limit is counted through.
    if (text.size() <= kBubbleTextCharacters) return {text, false};
    std::string start = foundation::firstCharacters(text, kBubbleTextCharacters);
    if (start.size() == text.size()) return {text, false};
    return {start + "\u2026", true};
}

bool showsNothing(int kind, const std::string& text, const std::string& cmdKey, const std::string& cmdValue) {
    using namespace body_kind;
    if (!text.empty()) return false;
    if (kind & (location | image | audio | video | vcard | presentation | conferenceInvitation |
                whiteboardOpened | meetingOpened | groupInvitation | ptt))
        return false;
    return !((kind & command) && lower(cmdKey) == "friend" && (cmdValue == "invite" || cmdValue == "accept"));
}

double bubbleRuleHeight(const BubbleMessage& message, double tableWidth, const MeasureText& measure) {
    using namespace style;
    const ui::Size text =
        message.text.empty() ? ui::Size{} : measure(bubbleText(message.text).text, tableWidth - 65 - 10 - 40);
    const double h = text.height + 10;
    double height = h + 30 + 20 - (h > shortTextHeight ? 20 : 0);
    const int kind = message.kind;
    if (kind & body_kind::image) {
        if (!message.mediaFilePresent)
            height += 122;
        else if (message.thumbnailHeight > 0)
            height += message.thumbnailHeight < 142 ? message.thumbnailHeight : 122;
    }
    if (kind & body_kind::audio) height += 50;
    if (kind & body_kind::video) height += 122;
    if (kind & body_kind::location) height += 122;
    if (kind & body_kind::vcard) height += 80;
    if (kind & body_kind::command) height += 25;
    if (isNotice(message.text)) height = 40;
    return height + 15 + (message.showDate ? dateShift : 0);
}

BubbleLayout layoutBubble(const BubbleMessage& message, double tableWidth, double viewWidth,
                          const BubbleFlags& flags, const MeasureText& measure) {
    using namespace style;
    BubbleLayout out;
    out.messageStatus = message.messageStatus;

    // Text and sender: a room body carries its sender after the marker.
    // A long text shows its start, cut once the marker is gone so that none of the marker shows.
    const size_t markerInText = message.text.find(senderMarker);
    BubbleText shown =
        bubbleText(markerInText == std::string::npos ? message.text : message.text.substr(0, markerInText));
    std::string text = std::move(shown.text);
    out.textCut = shown.cut;
    out.sender = message.sender;
    const size_t markerInContent = message.content.find(senderMarker);
    if (markerInContent != std::string::npos && out.sender.empty())
        out.sender = message.content.substr(markerInContent + std::string(senderMarker).size());
    if (out.sender.empty()) out.sender = "Me";
    bool textMessage = true;

    // Side by status.
    bool drawn = true;
    switch (static_cast<HistoryStatus>(message.status)) {
    case HistoryStatus::Sent:
    case HistoryStatus::ReachedServer:
    case HistoryStatus::Delivered:
    case HistoryStatus::Seen:
        out.left = false;
        break;
    case HistoryStatus::Incoming:
    case HistoryStatus::Missed:
        out.left = true;
        break;
    case HistoryStatus::MediaFailed:
        out.left = true;
        out.failureMarker = true;
        break;
    case HistoryStatus::Failed:
        out.failureMarker = true;
        out.messageStatus = static_cast<int>(MessageStatus::SendFailed);
        break;
    default:
        out.left = true;
        drawn = false;
        break;
    }
    ui::Rect dateHeader(out.left && drawn ? 10 : 0, 0, tableWidth, dateHeaderHeight);

    // Push-to-talk invitation: "PTT-INVITE-<room>"; fewer parts name no room to rejoin.
    if (message.mediaType == chatMediaType)
        if (const auto room = pttInviteRoom(text)) {
            out.rejoinRoom = *room;
            out.rejoinButton = replyButtonFrame(out.left);
        }
    // Friend command.
    bool accessory = false;
    if ((message.kind & body_kind::command) && lower(message.cmdKey) == "friend") {
        out.textCut = false;
        if (message.cmdValue == "invite") {
            if (message.privateFriend) {
                text =
                    "You have added " + message.remotePartyDisplayName + " as your friend. Start chatting!";
            } else {
                text = message.remotePartyDisplayName + " request as your friend. ";
                out.agreeButton = ui::Rect(237, 6, 70, 40);
                accessory = true;
            }
        } else if (message.cmdValue == "accept") {
            text = "I've accepted your friend request. Now let's chat!";
        }
    }
    if (message.kind & (body_kind::conferenceInvitation | body_kind::whiteboardOpened)) {
        // Read before the text gives way to the marker; an incomplete text offers nothing to open.
        out.whiteboard = whiteboardInvitation(text);
        if (out.whiteboard) out.whiteboardButton = whiteboardButtonFrame(out.left);
        text = "[WhiteBoard message]";
        out.textCut = false;
        out.agreeButton.reset();
        accessory = false;
    }
    // Rather than an empty bubble with only an avatar and a time, a row says what it cannot show.
    if (drawn && !flags.hasEmoticons && showsNothing(message.kind, text, message.cmdKey, message.cmdValue))
        text = unsupportedText;
    out.text = text;

    const double startY = std::trunc(bottom(dateHeader)) + (message.showDate ? dateShift : 0);
    double layoutBottom = 0;
    if (drawn && mediaBlockKind(message.kind)) {
        MediaBlockInput in = message.media;
        in.kind = message.kind;
        in.left = out.left;
        in.editing = flags.editing;
        in.failureMarker = out.failureMarker;
        in.tableWidth = tableWidth;
        in.currentY = startY;
        in.caption = text;
        out.media = layoutMediaBlock(in, flags.captionMeasure ? flags.captionMeasure : measure);
        if (out.media->textTakenAsCaption) {
            text.clear();
            out.text.clear();
        }
    }
    if (drawn) {
        // Text rectangle.
        // While editing the bubbles move right by the editing shift: the text narrows by as much, so
        // the bubble stays inside the table.
        const double limit =
            out.media ? out.media->bubble.width()
                      : tableWidth - textMargin - (accessory ? accessoryMargin : sideMargin) -
                            (flags.editing ? editingShift : 0) - (out.failureMarker ? failedSide : 0);
        if (out.media) textMessage = false;
        const ui::Size textSize = flags.hasEmoticons ? flags.emoticonSize : measure(text, limit);
        const double timeWidth = measure(message.timeText, limit).width;
        // A measure that let a word run past the limit would carry the bubble off the table's edge.
        double w = std::max(std::min(textSize.width, limit), timeWidth) + 20;
        const double h = textSize.height + 10;
        if (w + 10 > tableWidth) w = tableWidth - 10;
        const double top = std::trunc((out.media ? out.media->nextY : startY) + 5);
        const double y = top + (h <= shortTextHeight ? shortTextDrop : 0);
        const double editing = flags.editing ? editingShift : 0;
        const double failed = out.failureMarker ? failedSide : 0;
        const double x =
            out.left ? (flags.editing ? 103 : 83) : tableWidth - 10 - w - editing - failed - avatarSide - 20;
        if (!text.empty()) out.bubble = ui::Rect(x - (out.left ? 15 : 9), y - 20, w + 19, h + 20);
        if (flags.hasEmoticons) out.text.clear();
        out.label = ui::Rect(x + (out.left ? 2 : 4), y - 3, w, h);

        // Avatar beside the label's bottom; under a media block, beside the media bubble's bottom (and
        // its caption's), not below an empty text line.
        const ui::Rect& r = out.label;
        const double avatarBottom =
            out.media ? bottom(out.media->bubble) + (text.empty() ? 0 : r.height()) : bottom(r);
        out.avatar = out.left ? ui::Rect(12, avatarBottom - avatarSide, avatarSide, avatarSide)
                              : ui::Rect(right(r) + 10, avatarBottom - avatarSide, avatarSide, avatarSide);
        const ui::Rect avatar = *out.avatar;

        // Upload and failure.
        if (message.messageStatus == static_cast<int>(MessageStatus::New)) {
            out.startsUpload = true;
        } else if (out.failureMarker && message.status != static_cast<int>(HistoryStatus::MediaFailed)) {
            const double bubbleMeasure = (out.media ? out.media->measure : 0) + (text.empty() ? 0 : h);
            out.failedButton =
                ui::Rect(tableWidth - failedSide - failedInset,
                         top - 12 - bubbleMeasure / 2 + (textMessage ? 40 : 0), failedSide, failedSide);
            out.failedResends = textMessage;
        }

        const std::string words =
            statusWords(message.status, out.messageStatus, textMessage, message.mediaUploaded);
        if (flags.groupChat && isNotice(text)) {
            out.kind = BubbleKind::GroupNotice;
            if (contains(text, "pushtt")) {
                if (contains(text, joinedNotice)) {
                    out.text = "You have just joined to Push-to-talk.";
                } else {
                    out.text = "You have just left from Push-to-talk.";
                    out.label = ui::Rect(out.label.origin.x, 23, out.label.size.width, 45);
                }
            }
            out.avatar.reset();
            out.bubble.reset();
            out.label = ui::Rect(0, out.label.origin.y, viewWidth, out.label.size.height);
        } else if (flags.groupChat) {
            ui::Rect line(avatar.origin.x, bottom(avatar), avatarSide + (out.left ? 40 : 20), lineHeight);
            if (out.left) {
                out.partyText = message.senderName.empty() ? out.sender : message.senderName;
                out.partyLeftAligned = true;
            } else {
                line.origin.x = avatar.origin.x - 30 - avatarSide;
                out.partyText = words;
            }
            out.partyLine = line;
        } else if (!out.left) {
            out.partyLine =
                ui::Rect(avatar.origin.x - 30 - avatarSide, bottom(avatar), avatarSide + 30, lineHeight);
            out.partyText = !flags.scheduleTimer.empty() ? message.scheduleText : words;
            if (message.status == static_cast<int>(HistoryStatus::Seen)) out.partyText = "Seen";
        }
        out.label.origin.y -= 20;

        // The time line ends level with the avatar.
        if (out.avatar && out.media && text.empty()) {
            // Beside the avatar the media bubble would cover it: the time goes under the bubble.
            ui::Rect line(out.media->bubble.x() + 10, bottom(out.media->bubble) + 2, 60, lineHeight);
            // The line under the avatar stands on the same level: under a narrow bubble (a note, a
            // slim picture) the time keeps to its own side of it rather than running into it.
            if (out.partyLine) {
                const ui::Rect& party = *out.partyLine;
                if (out.left)
                    line.origin.x = std::max(line.x(), right(party));
                else
                    line.origin.x = std::min(line.x(), party.x() - line.width());
            }
            out.timeLine = line;
        } else if (out.avatar) {
            const double lineTop = bottom(avatar) - lineHeight;
            if (out.left)
                out.timeLine = ui::Rect(avatar.origin.x + 70, lineTop, 60, lineHeight);
            else if (message.schedule > 0)
                out.timeLine = ui::Rect(avatar.origin.x - 75 - avatarSide, lineTop, 130, lineHeight);
            else
                out.timeLine = ui::Rect(avatar.origin.x - 30 - avatarSide, lineTop, 60, lineHeight);
        }
        if (!flags.scheduleTimer.empty() && flags.scheduleTimer != "Delivered") {
            out.timeTone = TimeLineTone::Orange;
            switch (static_cast<MessageStatus>(message.messageStatus)) {
            case MessageStatus::Done:
                out.timeText = "Sent";
                break;
            case MessageStatus::Sending:
                out.timeText = "scheduled";
                break;
            case MessageStatus::Failed:
                out.timeText = "Canceled";
                break;
            default:
                break;
            }
        } else {
            out.timeText = message.timeText;
        }

        for (const auto& r :
             {out.media ? std::optional<ui::Rect>(out.media->bubble) : std::nullopt, out.bubble, out.avatar,
              out.partyLine, out.timeLine, out.failedButton, out.agreeButton, out.rejoinButton,
              out.whiteboardButton, std::optional<ui::Rect>(out.label)})
            if (r) layoutBottom = std::max(layoutBottom, bottom(*r));
    } else {
        // A status outside the known codes: the text alone under the date band, without buttons.
        out.kind = BubbleKind::Unknown;
        out.rejoinButton.reset();
        out.agreeButton.reset();
        out.whiteboardButton.reset();
        const ui::Size size = measure(text, tableWidth - textMargin - sideMargin);
        out.label = ui::Rect(10, startY, size.width, size.height);
        layoutBottom = bottom(out.label);
    }

    if (message.showDate) {
        out.dateHeader = ui::Rect(0, dateHeader.origin.y, tableWidth, dateHeader.size.height);
        out.dateText = message.today ? "Today" : message.fullDateText;
    }
    // A row is at least as tall as what it places; the rule stands where it covers that.
    out.height = std::max(bubbleRuleHeight(message, tableWidth, measure), std::ceil(layoutBottom));
    out.checkBox = ui::Rect(5, (out.height - 40) * 0.5, 60, 60);
    return out;
}

} // namespace zavrel::screens::chat
