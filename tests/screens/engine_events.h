// Engine events posted as the SIP service posts them, for the screens' tests of the application's
// wiring: an incoming text message, and a scripted call's event.
#pragma once

#include <QApplication>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/screens/call/fake_call.h"

namespace calltest {

// A text message from `from`, with the server's sending time when one is given.
inline void postIncomingText(const std::string& from, const std::string& text, const std::string& time = {}) {
    auto e = std::make_shared<zavrel::engine::NgnMessagingEventArgs>(
        100, zavrel::engine::MESSAGING_EVENT_INCOMING, "Incoming Request.",
        zavrel::foundation::Data(text.begin(), text.end()));
    e->putExtraWithKey("contentType", "text/plain");
    e->putExtraWithKey("username", from);
    e->putExtraWithKey("from", from);
    if (!time.empty()) e->putExtraWithKey("time", time);
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnMessagingEventArgs_Name, e);
}

// The call event, handled by the main thread before it returns.

inline void postInviteEvent(const FakeCall& call, int eventType) {
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnInviteEventArgs_Name,
        std::make_shared<zavrel::engine::NgnInviteEventArgs>(static_cast<int32_t>(call.id), eventType,
                                                             call.mediaType, call.phrase,
                                                             static_cast<int16_t>(call.code)));
    QApplication::processEvents();
}

} // namespace calltest
