/*
 * Keeps a badge text in step with the count of unseen calls: a history notification leads to
 * update(), which asks one callback for the count and gives the text to the other. Construction
 * only subscribes, so the first badge needs a call to update().
 */
#include "screens/dialer/KeypadBadge.h"

#include "engine/services/NgnHistoryEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/dialer/CallHistory.h"

namespace zavrel::dialer {

std::string keypadBadgeValue(unsigned unseenCalls) {
    return unseenCalls ? std::to_string(unseenCalls) : "";
}

KeypadBadge::KeypadBadge(std::function<unsigned()> unseenCalls,
                         std::function<void(const std::string&)> setBadge)
    : unseenCalls_(std::move(unseenCalls)), setBadge_(std::move(setBadge)) {
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, engine::kNgnHistoryEventArgs_Name, [this](const foundation::Notification& n) {
            auto e = n.objectAs<engine::NgnHistoryEventArgs>();
            if (!e) return;
            // The media type is tested as a bit mask; a reset counts whatever its media type.
            if ((e->mediaType() & kCallMediaMask) || e->eventType() == engine::HISTORY_EVENT_RESET) update();
        });
}

KeypadBadge::~KeypadBadge() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void KeypadBadge::update() {
    if (setBadge_) setBadge_(keypadBadgeValue(unseenCalls_ ? unseenCalls_() : 0));
}

} // namespace zavrel::dialer
