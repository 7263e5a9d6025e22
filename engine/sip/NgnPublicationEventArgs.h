/*
 * Names the publication events and carries one of them with its session id, SIP code and phrase.
 */
#pragma once

#include <cstdint>
#include <string>

#include "engine/sip/NgnSipEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnPublicationEventArgs_Name = "NgnPublicationEventArgs_Name";

// The numbers are set by hand: 4 is left out, so UNPUBLICATION_INPROGRESS stays 5.
enum NgnPublicationEventTypes : int {
    PUBLICATION_OK = 0,
    PUBLICATION_NOK = 1,
    PUBLICATION_INPROGRESS = 2,
    UNPUBLICATION_OK = 3,
    UNPUBLICATION_INPROGRESS = 5,
};

class NgnPublicationEventArgs : public NgnSipEventArgs {
public:
    NgnPublicationEventArgs(int32_t sessionId, int eventType, int16_t sipCode, std::string sipPhrase)
        : NgnSipEventArgs(sessionId, eventType, sipCode, std::move(sipPhrase)) {}
};

} // namespace zavrel::engine
