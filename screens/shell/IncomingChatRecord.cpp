/*
 * Builds the history record of an incoming message from the event's payload and its extra strings,
 * with fallbacks for the time and the id. The start time must be set first, because the end time
 * and a generated message id are both taken from it.
 */
#include "screens/shell/IncomingChatRecord.h"

#include "engine/services/NgnHistoryEvent.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "screens/shell/ChatEventRouting.h"

namespace zavrel::screens {

std::shared_ptr<engine::NgnHistoryEvent> incomingChatRecord(const engine::NgnMessagingEventArgs& event,
                                                            double now) {
    const auto& payload = event.payload();
    auto record = engine::NgnHistoryEvent::createSMSEventWithStatus(
        engine::HistoryEventStatus_Incoming, event.getExtraStringWithKey("username"),
        std::vector<uint8_t>(payload.begin(), payload.end()), event.getExtraStringWithKey("contentType"));
    record->setSender(event.getExtraStringWithKey("from"));
    record->setSenderDisplay(event.getExtraStringWithKey("displayname"));
    const double sendTime = sendTimeFromExtra(event.getExtraStringWithKey("time"));
    // A send time of 0 or less gives way to now, the caller's time.
    record->setStart(sendTime > 0 ? sendTime : now);
    record->setEnd(record->start());
    const std::string msgId = event.getExtraStringWithKey("msgId");
    record->setMsgId(msgId.empty() ? engine::NgnHistoryEvent::formatMsgId(record->start()) : msgId);
    return record;
}

} // namespace zavrel::screens
