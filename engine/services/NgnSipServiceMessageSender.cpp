#include "engine/services/NgnSipMessageSender.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/sip/NgnMessagingSession.h"

namespace zavrel::engine {

namespace {

class SipServiceMessageSender : public NgnSipMessageSender {
public:
    explicit SipServiceMessageSender(std::shared_ptr<NgnSipService> service) : mService(std::move(service)) {}

    bool sendSipMessage(const std::string& userName, const std::string& content,
                        const std::string& contentType) override {
        auto stack = mService ? mService->getSipStack() : nullptr;
        if (!stack || userName.empty()) return false;
        const std::string uri = NgnUriUtils::makeValidSipUri(userName);
        // The session keeps itself until its transaction ends; a refused send leaves nothing behind.
        return NgnMessagingSession::sendTextMessageWithSipStack(stack, uri, content, contentType) != nullptr;
    }

private:
    const std::shared_ptr<NgnSipService> mService;
};

} // namespace

std::shared_ptr<NgnSipMessageSender> makeSipMessageSender(std::shared_ptr<NgnSipService> service) {
    return std::make_shared<SipServiceMessageSender>(std::move(service));
}

} // namespace zavrel::engine
