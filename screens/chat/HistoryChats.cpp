/*
 * Copies events of the history service into plain ChatEvent and ChatMessage values, and writes
 * seen marks and deletions back to it. The two list functions walk the service's events, keep
 * those whose media type fits their mask and convert each one. The service is passed in by the
 * caller, and nothing is cached between calls.
 */
#include "screens/chat/HistoryChats.h"

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/UploadService.h"
#include "engine/sip/NgnSMS.h"

namespace zavrel::screens::chat {

namespace {

// Null for an event of another kind, and the converters then leave the SMS fields at their
// defaults.
engine::NgnHistorySMSEvent* smsOf(engine::NgnHistoryEvent& event) {
    return dynamic_cast<engine::NgnHistorySMSEvent*>(&event);
}

} // namespace

ChatEvent chatEventOf(engine::NgnHistoryEvent& event) {
    ChatEvent e;
    e.id = event.id();
    e.mediaType = event.mediaType();
    e.remoteParty = event.remoteParty();
    e.start = event.start();
    e.seen = event.seen();
    // The description needs both an SMS event and a parser; without either it stays as ChatEvent
    // initialises it.
    if (auto* sms = smsOf(event))
        if (const auto parser = sms->getSMSParser()) e.description = parser->getDescription();
    return e;
}

ChatMessage chatMessageOf(engine::NgnHistoryEvent& event) {
    ChatMessage m;
    m.id = event.id();
    m.mediaType = event.mediaType();
    m.remoteParty = event.remoteParty();
    m.start = event.start();
    m.sender = event.sender();
    m.status = event.status();
    m.seen = event.seen();
    m.receiptOwed = event.receiptOwed();
    m.msgId = event.msgId();
    m.schedule = event.schedule();
    if (auto* sms = smsOf(event)) {
        m.messageStatus = sms->messageStatus();
        // Missing content becomes an empty string, so readers of ChatMessage have no optional to
        // unwrap.
        m.content = sms->getContentAsString().value_or(std::string());
        m.mediaUploaded = engine::isUploadedFileAddress(sms->getMediaUrl().value_or(std::string()));
        // Text, kind, command and location come from the parser alone. Without one they keep their
        // defaults, while the content and status set above still stand.
        if (const auto parser = sms->getSMSParser()) {
            m.text = parser->text();
            m.kind = static_cast<int>(parser->smsKind());
            m.cmdKey = parser->cmdKey();
            m.cmdValue = parser->cmdValue();
            m.location = parser->location();
        }
    }
    return m;
}

std::vector<ChatEvent> chatListEvents(engine::NgnHistoryService& history) {
    std::vector<ChatEvent> out;
    // The mask is a bit test, so one shared bit is enough. Null entries are skipped, and the order
    // is that in which the service yields its events.
    for (const auto& [id, event] : history.events())
        if (event && (event->mediaType() & chatListMediaMask)) out.push_back(chatEventOf(*event));
    return out;
}

std::vector<ChatMessage> partyChatMessages(engine::NgnHistoryService& history, const std::string& party) {
    std::vector<ChatMessage> out;
    // Tests chatMediaMask, not the list's chatListMediaMask, so the two views can differ in what
    // they show.
    for (const auto& [id, event] : history.partyEvents(party))
        if (event && (event->mediaType() & chatMediaMask)) out.push_back(chatMessageOf(*event));
    return out;
}

bool storeSeen(engine::NgnHistoryService& history, int64_t id, bool receiptOwed) {
    const auto event = history.eventWithId(id);
    // An unknown id changes nothing and returns false. Otherwise both marks are set on the event
    // first and then stored by one update, whose result is returned.
    if (!event) return false;
    event->setSeen(true);
    event->setReceiptOwed(receiptOwed);
    return history.updateEvent(event);
}

bool deleteConversation(engine::NgnHistoryService& history, const std::string& party) {
    // The media type narrows the request to the party's SMS events.
    return history.deleteEvents(engine::MediaType_SMS, party);
}

} // namespace zavrel::screens::chat
