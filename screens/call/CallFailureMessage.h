// The message a call page shows when its call ends with a failure: chosen by the page, the call's
// direction, the last SIP code and phrase, and whether the call is a meeting.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zavrel::call {

enum class CallPage { Audio, Video };

struct CallFailureMessage {
    std::string text; // localised and filled in
    double seconds;   // how long the progress indicator shows it
};

// Texts go through `localize` (the English text is the key) before codes are filled in.
using Localizer = std::function<std::string(const std::string&)>;

// The first row that matches, or nothing (a normal end, or a failure without a message).
std::optional<CallFailureMessage> callFailureMessage(CallPage page, bool outgoing, int code,
                                                     std::string_view phrase, bool hasMeetingId,
                                                     const Localizer& localize);

} // namespace zavrel::call
