/*
 * Carries one change of the registration state to observers, together with the session and the SIP
 * code and phrase behind it; the fields are set at construction and only read afterwards.
 */
#pragma once

#include <cstdint>
#include <string>

#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnRegistrationEventArgs_Name = "NgnRegistrationEventArgs_Name";

// Event types. 4 is never posted.
enum NgnRegistrationEventTypes : int {
    REGISTRATION_OK = 0,
    REGISTRATION_NOK = 1,         // the dialog ended while not unregistering
    REGISTRATION_INPROGRESS = 2,
    UNREGISTRATION_OK = 3,
    UNREGISTRATION_INPROGRESS = 5,
    REGISTRATION_REPLACED = 6,    // signed in elsewhere (X-Replace in an incoming OPTIONS)
};

class NgnRegistrationEventArgs : public NgnEventArgs {
public:
    // The type arrives as a plain int and is stored unchecked, so a switch over eventType() needs
    // a branch for values outside the enum.
    NgnRegistrationEventArgs(int32_t sessionId, int eventType, int16_t sipCode, std::string sipPhrase)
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
