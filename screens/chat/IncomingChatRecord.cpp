/*
 * Turns a messaging event's extras and body into a history record, and builds the event for a
 * room's own notice. The record's start is settled first, from the send time or from `now`,
 * because both the end and a fallback message id are derived from it.
 */
#include "screens/chat/IncomingChatRecord.h"

#include "engine/services/NgnHistoryEvent.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "screens/chat/ChatEventRouting.h"

namespace zavrel::screens {

std::shared_ptr<engine::NgnHistoryEvent> incomingChatRecord(const engine::NgnMessagingEventArgs& event,
                                                            double now) {
    const auto& payload = event.payload();
    auto record = engine::NgnHistoryEvent::createSMSEventWithStatus(
        engine::HistoryEventStatus_Incoming, event.getExtraStringWithKey("username"),
        std::vector<uint8_t>(payload.begin(), payload.end()), event.getExtraStringWithKey("contentType"));
    record->setSender(event.getExtraStringWithKey("from"));
    record->setSenderDisplay(event.getExtraStringWithKey("displayname"));
    const double sendTime = sendTimeFromExtra(event.getExtraStringWithKey("time"), now);
    // A send time of zero or below counts as missing and gives way to `now`.
    record->setStart(sendTime > 0 ? sendTime : now);
    record->setEnd(record->start());
    const std::string msgId = event.getExtraStringWithKey("msgId");
    // The fallback id is formatted from the stored start, so setStart must have run before this
    // line.
    record->setMsgId(msgId.empty() ? engine::NgnHistoryEvent::formatMsgId(record->start()) : msgId);
    return record;
}

std::shared_ptr<engine::NgnMessagingEventArgs> systemNotice(const std::string& room,
                                                            const std::string& text) {
    // The notice carries neither "msgId" nor "displayname", so its record gets the id made from
    // its start.
    auto event = std::make_shared<engine::NgnMessagingEventArgs>(100, engine::MESSAGING_EVENT_INCOMING,
                                                                 "Incoming Request.",
                                                                 foundation::Data(text.begin(), text.end()));
    event->putExtraWithKey("contentType", "text/plain");
    event->putExtraWithKey("username", room);
    event->putExtraWithKey("from", "System");
    return event;
}

} // namespace zavrel::screens
