// The engine's texts of a received SIP message's headers and body.
#pragma once

#include <optional>
#include <string>

class SipMessage;

namespace zavrel::engine {

// The header's value (the URI alone for From, To and P-Asserted-Identity); none when absent.
std::optional<std::string> sipHeaderValue(const SipMessage* message, const char* name, unsigned index = 0);
// The body; none when the message has no body.
std::optional<std::string> sipContent(const SipMessage* message);
// The content type an incoming MESSAGE's body is read with: its own; without one, plain text for a body
// that reads as UTF-8 text (MIME's default type); none for an untyped body that does not.
std::optional<std::string> incomingContentType(const std::optional<std::string>& header,
                                               const std::string& body);

} // namespace zavrel::engine
