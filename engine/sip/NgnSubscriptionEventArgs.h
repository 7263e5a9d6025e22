/*
 * Holds what an observer learns about a subscription event: the SIP result kept by the base class,
 * plus the body, its type and the event package. Body and type are optional, so a message without
 * a body can be told from one with an empty body.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/sip/NgnSipEventArgs.h"

namespace zavrel::engine {

// dispatchSubscriptionEvent posts under this name, so an observer has to register with the same
// text.
inline constexpr const char* kNgnSubscriptionEventArgs_Name = "NgnSubscriptionEventArgs_Name";

// The numbers are explicit and skip 4, so an entry must not be renumbered by its position.
enum NgnSubscriptionEventTypes : int {
    SUBSCRIPTION_OK = 0,
    SUBSCRIPTION_NOK = 1,
    SUBSCRIPTION_INPROGRESS = 2,
    UNSUBSCRIPTION_OK = 3,
    UNSUBSCRIPTION_INPROGRESS = 5,
    INCOMING_NOTIFY = 6, // content and content type set
};

class NgnSubscriptionEventArgs : public NgnSipEventArgs {
public:
    NgnSubscriptionEventArgs(int32_t sessionId, int eventType, int16_t sipCode, std::string sipPhrase,
                             std::optional<zavrel::foundation::Data> content,
                             std::optional<std::string> contentType, int eventPackage)
        : NgnSipEventArgs(sessionId, eventType, sipCode, std::move(sipPhrase)), mContent(std::move(content)),
          mContentType(std::move(contentType)), mEventPackage(eventPackage) {}
    // Content and content type none.
    NgnSubscriptionEventArgs(int32_t sessionId, int eventType, int16_t sipCode, std::string sipPhrase,
                             int eventPackage)
        : NgnSubscriptionEventArgs(sessionId, eventType, sipCode, std::move(sipPhrase), std::nullopt,
                                   std::nullopt, eventPackage) {}

    const std::optional<zavrel::foundation::Data>& content() const { return mContent; }
    const std::optional<std::string>& contentType() const { return mContentType; }
    // For an incoming NOTIFY this is the package of the session, not one read from the message.
    int eventPackage() const { return mEventPackage; }

private:
    std::optional<zavrel::foundation::Data> mContent;
    std::optional<std::string> mContentType;
    int mEventPackage;
};

} // namespace zavrel::engine
