// The one thing chat routing needs of the SIP side: send a chat body as a SIP MESSAGE to a user.
// makeSipMessageSender gives the SIP service's implementation, which the application installs in the
// chat layer; without one, one-to-one chat over SIP fails visibly.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace zavrel::engine {

class NgnSipService;

class NgnSipMessageSender {
public:
    virtual ~NgnSipMessageSender() = default;
    // Sends content with that content type to the SIP URI of userName (a user id without domain).
    // True when the stack accepted the request for sending. whenUnanswered runs once (on the SIP
    // side's thread) if the accepted message then ends without any final answer: it timed out, or
    // the stack stopped first.
    virtual bool sendSipMessage(const std::string& userName, const std::string& content,
                                const std::string& contentType,
                                std::function<void()> whenUnanswered = {}) = 0;
};

// Each message goes out on a new messaging session of the service's stack; no stack (never
// registered) or a refused send gives false.
std::shared_ptr<NgnSipMessageSender> makeSipMessageSender(std::shared_ptr<NgnSipService> service);

} // namespace zavrel::engine
