/*
 * Carries the outcome of a publication step as a value fixed at construction: the session, the
 * event type, and the SIP code and phrase.
 */
#pragma once

#include <cstdint>
#include <string>

#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnPublicationEventArgs_Name = "NgnPublicationEventArgs_Name";

enum NgnPublicationEventTypes : int {
    PUBLICATION_OK = 0,
    PUBLICATION_NOK = 1,
    PUBLICATION_INPROGRESS = 2,
    UNPUBLICATION_OK = 3,
    // The numbering skips 4, as the registration event types do, so the values cannot serve as a
    // dense index.
    UNPUBLICATION_INPROGRESS = 5,
};

class NgnPublicationEventArgs : public NgnEventArgs {
public:
    // The phrase is taken by value and moved, so a temporary is not copied.
    NgnPublicationEventArgs(int32_t sessionId, int eventType, int16_t sipCode, std::string sipPhrase)
        : mSessionId(sessionId), mEventType(eventType), mSipCode(sipCode), mSipPhrase(std::move(sipPhrase)) {}

    int32_t sessionId() const { return mSessionId; }
    int eventType() const { return mEventType; }
    int16_t sipCode() const { return mSipCode; }
    const std::string& sipPhrase() const { return mSipPhrase; }

private:
    int32_t mSessionId;
    int mEventType;
    int16_t mSipCode;
    std::string mSipPhrase;
};

} // namespace zavrel::engine
