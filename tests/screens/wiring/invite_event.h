// Posts an engine call event for a scripted call, as the SIP service does, and lets the main thread
// handle it.
#pragma once

#include <QApplication>
#include <cstdint>
#include <memory>

#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/screens/call/fake_call.h"

namespace calltest {

inline void postInviteEvent(const FakeCall& call, int eventType) {
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnInviteEventArgs_Name,
        std::make_shared<zavrel::engine::NgnInviteEventArgs>(static_cast<int32_t>(call.id), eventType,
                                                             call.mediaType, call.phrase,
                                                             static_cast<int16_t>(call.code)));
    QApplication::processEvents();
}

} // namespace calltest
