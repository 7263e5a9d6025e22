// The chats list's rows: the conversations made from the chat history, and what one row shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/NgnUriUtils.h"
#include "platform/ui/Geometry.h"

namespace zavrel::screens::chat {

// Media types the chats list reads: chat messages and whiteboard invitations.
constexpr int chatListMediaMask = 4 | 128;

// One stored event as the list reads it.
struct ChatEvent {
    int64_t id = 0;
    int mediaType = 4;
    std::string remoteParty;
    double start = 0;
    bool seen = true;
    std::string description; // the body's one-line description
};

// One conversation of the list, or one search result.
struct MessageHistoryEntry {
    int64_t eventId = 0;
    std::string remoteParty;
    std::string content;
    double start = 0;
    uint32_t unseenCount = 0;
    bool operator==(const MessageHistoryEntry&) const = default;
};

// One entry per party, newest first. The newest event (the first met of equal starts) makes the
// row; the unseen count is every unseen event of the party, whatever the order they come in.
// With autoErase, events older than five minutes are left out.
std::vector<MessageHistoryEntry> buildChatEntries(const std::vector<ChatEvent>& events, double now,
                                                  bool autoErase);

// A new event folded into the list in place; the list stays newest first.
void addChatEvent(std::vector<MessageHistoryEntry>& entries, const ChatEvent& event);

uint32_t unseenTotal(const std::vector<MessageHistoryEntry>& entries);
// "Chats" or "Chats (N)".
std::string chatsTitle(uint32_t unseen);
// The badge's text: empty (no badge) at 0.
std::string badgeText(uint32_t count);
// The badge over the avatar's top left corner: 30 x 30, corner radius 15.
ui::Rect badgeFrame(const ui::Rect& avatar);

// The short time for today, "Yesterday", else the short date.
std::string rowTimeText(double start, double now, const engine::NgnDateFormatter& shortDate,
                        const engine::NgnDateFormatter& shortTime);

// Who the row's party is, as the contacts and the room list know it.
struct RowContact {
    std::string displayName; // empty without a contact
    bool hasAvatar = false;
    std::string avatarPath{}; // the contact's local picture, when it has one
};

// A room's push-to-talk icon on its row.
enum class RowPushToTalk { None, On, Off };

enum class RowAvatar { Room, Contact, None };

// What one row shows.
struct ChatRowValue {
    std::string title;
    std::string preview;
    std::string timeText;
    std::string badge;
    bool bold = false;
    bool room = false;
    RowAvatar avatar = RowAvatar::None;
    std::string avatarPath{}; // the contact's local picture, when it has one
    RowPushToTalk pushToTalk = RowPushToTalk::None;
    bool operator==(const ChatRowValue&) const = default;
};

// roomSubject is the room's title for a room row; draft the conversation's stored draft.
ChatRowValue makeChatRow(const MessageHistoryEntry& entry, const std::optional<RowContact>& contact,
                         const std::string& roomSubject, const std::string& draft, std::string timeText);

// Where a conversation's draft is stored: "<own name><contact name> (<main number>)" for a named
// contact, else the party, else "Unknown".
std::string chatDraftKey(const std::string& ownName, const std::optional<RowContact>& contact,
                         const std::string& mainNumber, const std::string& party);

// The party of a room row.
bool isRoomParty(const std::string& party);

} // namespace zavrel::screens::chat
