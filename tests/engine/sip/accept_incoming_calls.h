// Accepting every incoming call, for the tests and for the benchmarks' callee programs (which link
// no test framework, hence a header of its own).
#pragma once

#include <memory>

#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"

namespace sip_test {

// Accepts every incoming call while it lives (main thread) and keeps the last one.
class AcceptIncomingCalls {
public:
    AcceptIncomingCalls() {
        zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
            this, zavrel::engine::kNgnInviteEventArgs_Name,
            [this](const zavrel::foundation::Notification& n) {
                auto args = n.objectAs<zavrel::engine::NgnInviteEventArgs>();
                if (!args || args->eventType() != zavrel::engine::INVITE_EVENT_INCOMING) return;
                taken = zavrel::engine::NgnAVSession::getSessionWithId(args->sessionId());
                if (taken) taken->acceptCall();
            });
    }
    ~AcceptIncomingCalls() { zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    AcceptIncomingCalls(const AcceptIncomingCalls&) = delete;
    AcceptIncomingCalls& operator=(const AcceptIncomingCalls&) = delete;
    std::shared_ptr<zavrel::engine::NgnAVSession> taken;
};

} // namespace sip_test
