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
    // Sends content with that content type to the SIP URI of userName (a user id without domain), with
    // msgId (when given) for the peer to store as the message's id. True when the stack accepted the
    // request for sending. whenAnswered runs once (on the SIP side's thread) for an accepted message:
    // true on the peer's 2xx, false on a refusal, a time-out, or the stack stopping first.
    virtual bool sendSipMessage(const std::string& userName, const std::string& content,
                                const std::string& contentType,
                                std::function<void(bool delivered)> whenAnswered = {},
                                const std::string& msgId = {}) = 0;
};

// Each message goes out on a new messaging session of the service's stack; no stack (never
// registered) or a refused send gives false.
std::shared_ptr<NgnSipMessageSender> makeSipMessageSender(std::shared_ptr<NgnSipService> service);

} // namespace zavrel::engine
