#pragma once

#include <cstdint>
#include <string>

#include "engine/sip/NgnSipEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnInviteEventArgs_Name = "NgnInviteEventArgs_Name";

// Event types. 15 is never posted.
enum NgnInviteEventTypes : int {
    INVITE_EVENT_INCOMING = 0,
    INVITE_EVENT_INPROGRESS = 1,
    INVITE_EVENT_RINGING = 2,
    INVITE_EVENT_EARLY_MEDIA = 3,
    INVITE_EVENT_CONNECTED = 4,
    INVITE_EVENT_MEDIA_UPDATING = 5,
    INVITE_EVENT_MEDIA_UPDATED = 6,
    INVITE_EVENT_TERMINATING = 7,
    INVITE_EVENT_TERMINATED = 8,
    INVITE_EVENT_LOCAL_HOLD_OK = 9,
    INVITE_EVENT_LOCAL_HOLD_NOK = 10,
    INVITE_EVENT_LOCAL_RESUME_OK = 11,
    INVITE_EVENT_LOCAL_RESUME_NOK = 12,
    INVITE_EVENT_REMOTE_HOLD = 13,
    INVITE_EVENT_REMOTE_RESUME = 14,
    INVITE_EVENT_TRANSPORT_ERROR = 16,  // the stack's code 702
    INVITE_EVENT_ANSWER_PROCESSED = 17, // a 2xx to an INVITE or UPDATE in the call (the stack's code 954)
};

class NgnInviteEventArgs : public NgnSipEventArgs {
public:
    // The four-argument form gives SIP code 0.
    NgnInviteEventArgs(int32_t sessionId, int eventType, int mediaType, std::string sipPhrase,
                       int16_t sipCode = 0)
        : NgnSipEventArgs(sessionId, eventType, sipCode, std::move(sipPhrase)), mMediaType(mediaType) {}

    // 1 audio, 3 audio and video (the media type bits of history events).
    int mediaType() const { return mMediaType; }

private:
    int mMediaType;
};

} // namespace zavrel::engine
