/*
 * Feeds the chats list from the message history and the user defaults, and leaves contacts, rooms
 * and navigation to the callbacks in hooks_. The class keeps no copy of the history: rows,
 * searches and deletions work on the shared service at each call. An unset callback is no error:
 * queries then answer false, empty or, for a room's subject, the party itself, and actions do
 * nothing.
 */
#include "screens/chat/EngineChatsHost.h"

#include <algorithm>
#include <chrono>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnUriUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/chat/HistoryChats.h"

namespace zavrel::screens::chat {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

EngineChatsHost::EngineChatsHost(std::shared_ptr<engine::NgnHistoryService> history, Hooks hooks)
    : history_(std::move(history)), hooks_(std::move(hooks)) {}

std::vector<ChatEvent> EngineChatsHost::chatEvents() {
    return chatListEvents(*history_);
}

std::vector<MessageHistoryEntry> EngineChatsHost::searchMessages(const std::string& text) {
    const std::string wanted = lower(text);
    std::vector<std::shared_ptr<engine::NgnHistoryEvent>> messages;
    for (const auto& [id, e] : history_->events())
        if (e && e->mediaType() == engine::MediaType_SMS) messages.push_back(e);
    // Newest first, so the first hit found for a party is its latest one; messages with equal
    // start times keep the history's order.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a->start() > b->start(); });
    std::vector<MessageHistoryEntry> out;
    for (const auto& e : messages) {
        const std::string party = e->remoteParty();
        // Skips parties that already have a result, not those merely looked at. If a party's
        // newest message misses and its second newest matches, the second one is listed.
        if (std::any_of(out.begin(), out.end(), [&](const auto& r) { return r.remoteParty == party; }))
            continue;
        const ChatMessage m = chatMessageOf(*e);
        const auto contact = contactFor(party);
        // find() returns 0 for an empty string, so without the empty check a blank search would
        // match every message text. A match on the contact's name lists the party's newest
        // message, whatever it says.
        const bool hit = (!wanted.empty() && lower(m.content).find(wanted) != std::string::npos) ||
                         (contact && lower(contact->displayName).find(wanted) != std::string::npos);
        // The search runs over content, but the row shows text.
        if (hit) out.push_back({m.id, party, m.text, m.start, 0});
    }
    return out;
}

bool EngineChatsHost::chatAutoErase() {
    return foundation::UserDefaults::standardUserDefaults().boolForKey("chatautoerase");
}

double EngineChatsHost::now() {
    using namespace std::chrono;
    // Seconds since the Unix epoch, with the fraction kept.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<RowContact> EngineChatsHost::contactFor(const std::string& party) {
    if (!hooks_.contact) return std::nullopt;
    const auto contact = hooks_.contact(party);
    if (!contact) return std::nullopt;
    return RowContact{contact->displayName, !contact->avatarPath.empty(), contact->avatarPath};
}

std::string EngineChatsHost::roomSubject(const std::string& party) {
    return hooks_.roomSubject ? hooks_.roomSubject(party) : party;
}

std::string EngineChatsHost::draftFor(const std::string& party) {
    // Asks the hook directly because RowContact, which contactFor returns, has no main number, and
    // the draft key needs one.
    const auto contact = hooks_.contact ? hooks_.contact(party) : std::nullopt;
    std::optional<RowContact> row;
    if (contact) row = RowContact{contact->displayName, false};
    const std::string key = chatDraftKey(hooks_.ownDisplayName ? hooks_.ownDisplayName() : std::string(), row,
                                         contact ? contact->mainNumber : std::string(), party);
    return foundation::UserDefaults::standardUserDefaults().stringForKey(key);
}

std::string EngineChatsHost::rowTime(double start) {
    return rowTimeText(start, now(), engine::NgnDateTimeUtils::historyEventDate(),
                       engine::NgnDateTimeUtils::historyEventTime());
}

void EngineChatsHost::openChat(const std::string& party, const std::string& searchString) {
    if (hooks_.openChat) hooks_.openChat(party, searchString);
}

void EngineChatsHost::deleteConversation(const std::string& party) {
    // The chat:: prefix is needed: inside the class the bare name finds this member, which hides
    // the free function.
    chat::deleteConversation(*history_, party);
}

bool EngineChatsHost::pushToTalkRunningIn(const std::string& party) {
    return hooks_.pushToTalkRunningIn && hooks_.pushToTalkRunningIn(party);
}

bool EngineChatsHost::roomPTTFlag(const std::string& party) {
    return hooks_.roomPTTFlag && hooks_.roomPTTFlag(party);
}

bool EngineChatsHost::groupChatConnecting() {
    return hooks_.groupChatConnecting && hooks_.groupChatConnecting();
}

void EngineChatsHost::presentBuddyPicker() {
    if (hooks_.presentBuddyPicker) hooks_.presentBuddyPicker();
}

void EngineChatsHost::setTabBadge(const std::string& text) {
    if (hooks_.setTabBadge) hooks_.setTabBadge(text);
}

bool EngineChatsHost::forwardTo(const std::string& party) {
    return hooks_.forwardTo && hooks_.forwardTo(party);
}

void EngineChatsHost::releaseForward() {
    if (hooks_.releaseForward) hooks_.releaseForward();
}

} // namespace zavrel::screens::chat
