#pragma once

#include <cstdint>
#include <string>

#include "engine/sip/NgnSipEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnMessagingEventArgs_Name = "NgnMessagingEventArgs_Name";

// Event types. 5 is never posted.
enum NgnMessagingEventTypes : int {
    MESSAGING_EVENT_CONNECTING = 0,
    MESSAGING_EVENT_CONNECTED = 1,
    MESSAGING_EVENT_TERMINATING = 2,
    MESSAGING_EVENT_TERMINATED = 3,
    MESSAGING_EVENT_INCOMING = 4,
    MESSAGING_EVENT_SUCCESS = 6, // 2xx answer
    MESSAGING_EVENT_FAILURE = 7, // answer 300 or above
};

// Extras: "from", "username", "displayname", "contentType", "contentTransferEncoding", "msgId", "time".
// Carries no SIP code (0).
class NgnMessagingEventArgs : public NgnSipEventArgs {
public:
    NgnMessagingEventArgs(int32_t sessionId, int eventType, std::string sipPhrase,
                          zavrel::foundation::Data payload)
        : NgnSipEventArgs(sessionId, eventType, 0, std::move(sipPhrase)), mPayload(std::move(payload)) {}

    const zavrel::foundation::Data& payload() const { return mPayload; }

private:
    zavrel::foundation::Data mPayload;
};

} // namespace zavrel::engine
