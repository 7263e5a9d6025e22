/*
 * Turns stored chat events into conversations, and each conversation into the texts and flags of a
 * row. buildChatEntries makes the whole list and addChatEvent folds one event into it; both filter
 * with listed, fill entries with entryFrom and finish by sorting. makeChatRow then joins an entry
 * with the contact, subject, draft and time text its caller has looked up. Nothing is kept between
 * calls.
 */
#include "screens/chat/ChatRow.h"

#include <algorithm>
#include <map>

#include "screens/chat/ChatStyle.h"

namespace zavrel::screens::chat {

namespace {

constexpr double autoEraseSeconds = 5 * 60;

MessageHistoryEntry entryFrom(const ChatEvent& e) {
    return {e.id, e.remoteParty, e.description, e.start, 0};
}

// A bit test: types 4 and 128 pass, while type 1 gives 0 and is dropped. The party is the key of a
// conversation, so an event without one has no row to go to.
bool listed(const ChatEvent& e) {
    return (e.mediaType & chatListMediaMask) != 0 && !e.remoteParty.empty();
}

// The stable sort keeps entries of equal start in their earlier order, so rows don't swap places.
void sortNewestFirst(std::vector<MessageHistoryEntry>& entries) {
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const MessageHistoryEntry& a, const MessageHistoryEntry& b) { return a.start > b.start; });
}

} // namespace

bool isRoomParty(const std::string& party) {
    return party.find("@conference.sip") != std::string::npos;
}

std::vector<MessageHistoryEntry> buildChatEntries(const std::vector<ChatEvent>& events, double now,
                                                  bool autoErase) {
    std::map<std::string, MessageHistoryEntry> byParty;
    for (const ChatEvent& e : events) {
        if (!listed(e)) continue;
        // Times are in seconds: an event exactly 300 seconds old is still kept, one of 301 is not.
        if (autoErase && now - e.start > autoEraseSeconds) continue;
        auto found = byParty.find(e.remoteParty);
        if (found == byParty.end()) {
            found = byParty.emplace(e.remoteParty, entryFrom(e)).first;
        } else if (found->second.start < e.start) {
            // entryFrom starts the count at 0, so the count so far is carried over to the newer
            // event's entry.
            const uint32_t count = found->second.unseenCount;
            found->second = entryFrom(e);
            found->second.unseenCount = count;
        }
        // Runs after the entry is chosen, so older events count too: unseen at 10 and seen at 20
        // show the event of 20 with a count of 1.
        if (!e.seen) ++found->second.unseenCount;
    }
    std::vector<MessageHistoryEntry> entries;
    for (auto& [party, entry] : byParty)
        entries.push_back(std::move(entry));
    sortNewestFirst(entries);
    return entries;
}

void addChatEvent(std::vector<MessageHistoryEntry>& entries, const ChatEvent& event) {
    if (!listed(event)) return;
    auto held = std::find_if(entries.begin(), entries.end(), [&](const MessageHistoryEntry& x) {
        return x.remoteParty == event.remoteParty;
    });
    if (held == entries.end()) {
        MessageHistoryEntry entry = entryFrom(event);
        entry.unseenCount = event.seen ? 0 : 1;
        entries.push_back(std::move(entry));
    } else if (held->start < event.start) {
        // A newer message of the user's own (seen) means the conversation was read.
        const uint32_t count = event.seen ? 0 : held->unseenCount + 1;
        *held = entryFrom(event);
        held->unseenCount = count;
    } else if (!event.seen) {
        // An event no newer than the row's adds to the count but leaves the row's content and time
        // alone.
        ++held->unseenCount;
    }
    sortNewestFirst(entries);
}

uint32_t unseenTotal(const std::vector<MessageHistoryEntry>& entries) {
    uint32_t total = 0;
    for (const MessageHistoryEntry& e : entries)
        total += e.unseenCount;
    return total;
}

std::string chatsTitle(uint32_t unseen) {
    return unseen > 0 ? "Chats (" + std::to_string(unseen) + ")" : "Chats";
}

std::string badgeText(uint32_t count) {
    return count > 0 ? std::to_string(count) : std::string();
}

ui::Rect badgeFrame(const ui::Rect& avatar) {
    return ui::Rect(avatar.origin.x + 15, avatar.origin.y - 22.5, style::badgeSide, style::badgeSide);
}

// Days are compared as formatted text, so they are calendar days and not spans of 24 hours: an
// event of 23:50 looked at ten past midnight reads "Yesterday".
std::string rowTimeText(double start, double now, const engine::NgnDateFormatter& shortDate,
                        const engine::NgnDateFormatter& shortTime) {
    const std::string day = shortDate.stringFromDate(start);
    if (day == shortDate.stringFromDate(now)) return shortTime.stringFromDate(start);
    if (day == shortDate.stringFromDate(now - 24 * 3600)) return "Yesterday";
    return day;
}

std::string chatDraftKey(const std::string& ownName, const std::optional<RowContact>& contact,
                         const std::string& mainNumber, const std::string& party) {
    if (contact && !contact->displayName.empty())
        return ownName + contact->displayName + " (" + mainNumber + ")";
    return party.empty() ? "Unknown" : party;
}

ChatRowValue makeChatRow(const MessageHistoryEntry& entry, const std::optional<RowContact>& contact,
                         const std::string& roomSubject, const std::string& draft, std::string timeText) {
    ChatRowValue row;
    std::string name;
    if (contact && !contact->displayName.empty())
        name = contact->displayName;
    else if (!entry.remoteParty.empty())
        name = entry.remoteParty;
    else
        name = "Unknown";
    row.room = name.find("@conference.sip") != std::string::npos;
    row.title = row.room ? roomSubject : name;
    if (!draft.empty()) {
        row.preview = "[Draft] " + draft;
    } else {
        row.preview = entry.content;
        // Cuts the stored text at the marker: "hello<sender>bob" previews as "hello". A draft is
        // shown uncut.
        if (const size_t at = row.preview.find("<sender>"); at != std::string::npos) row.preview.resize(at);
    }
    row.bold = entry.unseenCount > 0;
    row.badge = badgeText(entry.unseenCount);
    row.timeText = std::move(timeText);
    row.avatar =
        row.room ? RowAvatar::Room : (contact && contact->hasAvatar ? RowAvatar::Contact : RowAvatar::None);
    // RowAvatar::Contact is chosen above only when contact has a value, so it can be dereferenced
    // here.
    if (row.avatar == RowAvatar::Contact) row.avatarPath = contact->avatarPath;
    return row;
}

} // namespace zavrel::screens::chat
