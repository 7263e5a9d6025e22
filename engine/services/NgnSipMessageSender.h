// The one thing chat routing needs of the SIP side: send a chat body as a SIP MESSAGE to a user.
// The SIP service implements it over its messaging sessions; until it does, nothing is installed and
// one-to-one chat over SIP fails visibly.
#pragma once
#include <string>

namespace zavrel::engine {

class NgnSipMessageSender {
public:
    virtual ~NgnSipMessageSender() = default;
    // Sends content with that content type to the SIP URI of userName (a user id without domain).
    // True when the stack accepted the request for sending.
    virtual bool sendSipMessage(const std::string& userName, const std::string& content,
                                const std::string& contentType) = 0;
};

} // namespace zavrel::engine
