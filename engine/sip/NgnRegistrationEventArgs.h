#pragma once

#include <cstdint>
#include <string>

#include "engine/sip/NgnSipEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnRegistrationEventArgs_Name = "NgnRegistrationEventArgs_Name";

// Event types. 4 is never posted.
enum NgnRegistrationEventTypes : int {
    REGISTRATION_OK = 0,
    REGISTRATION_NOK = 1, // the dialog ended while not unregistering
    REGISTRATION_INPROGRESS = 2,
    UNREGISTRATION_OK = 3,
    UNREGISTRATION_INPROGRESS = 5,
    REGISTRATION_REPLACED = 6, // signed in elsewhere (X-Replace in an incoming OPTIONS)
};

class NgnRegistrationEventArgs : public NgnSipEventArgs {
public:
    NgnRegistrationEventArgs(int32_t sessionId, int eventType, int16_t sipCode, std::string sipPhrase)
        : NgnSipEventArgs(sessionId, eventType, sipCode, std::move(sipPhrase)) {}
};

} // namespace zavrel::engine
