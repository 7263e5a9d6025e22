#include "screens/chat/EngineChatHost.h"

#include <chrono>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnUriUtils.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/chat/HistoryChats.h"

namespace zavrel::screens::chat {

EngineChatHost::EngineChatHost(std::shared_ptr<engine::NgnHistoryService> history,
                               messaging::iZavrelMessageManager& manager, Hooks hooks)
    : history_(std::move(history)), manager_(manager), hooks_(std::move(hooks)) {}

std::vector<ChatMessage> EngineChatHost::chatEvents() {
    return partyChatMessages(*history_, party_);
}

double EngineChatHost::now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<ChatContact> EngineChatHost::contactFor(const std::string& party) {
    return hooks_.contact ? hooks_.contact(party) : std::nullopt;
}

std::string EngineChatHost::ownDisplayName() {
    return hooks_.ownDisplayName ? hooks_.ownDisplayName() : "";
}
std::string EngineChatHost::ownId() {
    return hooks_.ownId ? hooks_.ownId() : "";
}
std::string EngineChatHost::roomSubject(const std::string& room) {
    return hooks_.roomSubject ? hooks_.roomSubject(room) : "";
}
int EngineChatHost::roomParticipants(const std::string& room) {
    return hooks_.roomParticipants ? hooks_.roomParticipants(room) : 0;
}

std::string EngineChatHost::dayText(double start) {
    return engine::NgnDateTimeUtils::historyEventDate().stringFromDate(start);
}
std::string EngineChatHost::timeText(double start) {
    return engine::NgnDateTimeUtils::historyEventTime().stringFromDate(start);
}
std::string EngineChatHost::fullDateText(double start) {
    return engine::NgnDateTimeUtils::chatDate().stringFromDate(start);
}

void EngineChatHost::sendText(const std::string& party, const std::string& text, double schedule) {
    const auto made = engine::NgnHistoryEvent::createSMSEventWithStatus(
        engine::HistoryEventStatus_Outgoing, party, std::vector<uint8_t>(text.begin(), text.end()),
        "text/plain");
    auto event = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(made);
    if (!event) return;
    event->setSchedule(schedule);
    event->setSeen(true);
    manager_.sendMessage(event);
    history_->addEvent(event);
}

void EngineChatHost::sendChatState(const std::string& party, const std::string& state, bool room) {
    if (hooks_.chatState) hooks_.chatState(party, state, room);
}

void EngineChatHost::markSeen(const ChatMessage& message, bool sendReceipt) {
    if (sendReceipt && hooks_.displayed) hooks_.displayed(message.msgId, message.remoteParty);
    storeSeen(*history_, message.id);
}

std::string EngineChatHost::storedText(const std::string& key) {
    return foundation::UserDefaults::standardUserDefaults().stringForKey(key);
}

void EngineChatHost::storeText(const std::string& key, const std::string& value) {
    foundation::UserDefaults::standardUserDefaults().setString(key, value);
}

} // namespace zavrel::screens::chat
