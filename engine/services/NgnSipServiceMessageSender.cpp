/*
 * Sends chat bodies as SIP MESSAGE requests over whatever stack the SIP service holds at that
 * moment. Each send fetches the stack anew, builds the peer's URI from the user's own domain and
 * hands the content, the optional id header and the answer callback to a new messaging session.
 */
#include "engine/services/NgnSipMessageSender.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/sip/NgnMessagingSession.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/bindings/ActionConfig.h"

namespace zavrel::engine {

namespace {

class SipServiceMessageSender : public NgnSipMessageSender {
public:
    explicit SipServiceMessageSender(std::shared_ptr<NgnSipService> service) : mService(std::move(service)) {}

    bool sendSipMessage(const std::string& userName, const std::string& content,
                        const std::string& contentType, std::function<void(bool)> whenAnswered,
                        const std::string& msgId) override {
        // Fetched for each message because registerIdentity may replace the stack; the local
        // pointer keeps it alive during the send.
        auto stack = mService ? mService->getSipStack() : nullptr;
        if (!stack || userName.empty()) return false;
        // The user is in the domain we are registered in (the identity the stack was made with).
        std::optional<std::string> domain;
        if (const auto identity = stack->getPreferredIdentity();
            identity && identity->find('@') != std::string::npos)
            domain = identity->substr(identity->find('@') + 1);
        const std::string uri = NgnUriUtils::makeValidSipUri(userName, domain);
        ActionConfig config;
        if (!msgId.empty()) config.addHeader(kMsgIdHeader, msgId.c_str());
        // The session keeps itself until its transaction ends; a refused send leaves nothing behind.
        return NgnMessagingSession::sendTextMessageWithSipStack(stack, uri, content, contentType, &config,
                                                                std::move(whenAnswered)) != nullptr;
    }

private:
    const std::shared_ptr<NgnSipService> mService;
};

} // namespace

std::shared_ptr<NgnSipMessageSender> makeSipMessageSender(std::shared_ptr<NgnSipService> service) {
    return std::make_shared<SipServiceMessageSender>(std::move(service));
}

} // namespace zavrel::engine
