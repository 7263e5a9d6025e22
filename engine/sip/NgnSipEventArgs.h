// What every SIP session event carries: the session, the event type and the SIP answer's code and
// phrase. Registration, publication, invite, messaging and subscription events build on it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

class NgnSipEventArgs : public NgnEventArgs {
public:
    int32_t sessionId() const { return mSessionId; }
    int eventType() const { return mEventType; }
    // 0 when the event has no SIP answer.
    int16_t sipCode() const { return mSipCode; }
    const std::string& sipPhrase() const { return mSipPhrase; }

protected:
    NgnSipEventArgs(int32_t sessionId, int eventType, int16_t sipCode, std::string sipPhrase)
        : mSessionId(sessionId), mEventType(eventType), mSipCode(sipCode), mSipPhrase(std::move(sipPhrase)) {}

private:
    int32_t mSessionId;
    int mEventType;
    int16_t mSipCode;
    std::string mSipPhrase;
};

} // namespace zavrel::engine
