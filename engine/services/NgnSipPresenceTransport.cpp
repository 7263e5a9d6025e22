#include "engine/services/NgnEngine.h"
#include "engine/services/NgnPresenceTransport.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnOptionsSession.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/bindings/ActionConfig.h"

namespace zavrel::engine {

namespace {

// Over NgnSipService: each status goes out as a new OPTIONS without remote party, which the stack sends
// to the realm from and to the user's own identity.
class SipPresenceTransport : public NgnPresenceTransport {
public:
    bool isRegistered() override { return sip()->isRegistered(); }
    int getRegistrationState() override { return sip()->getRegistrationState(); }
    std::optional<std::string> getPreferredIdentity() override {
        auto stack = sip()->getSipStack();
        return stack ? stack->getPreferredIdentity() : std::nullopt;
    }
    bool sendStatusOptions(const std::string& body) override {
        auto session = NgnOptionsSession::createOutgoingSessionWithStack(sip()->getSipStack());
        if (!session) return false;
        ActionConfig config;
        config.addHeader("X-Status", "1");
        if (!body.empty()) config.addPayload(body.data(), unsigned(body.size()));
        if (session->send(&config)) return true;
        session->keepAlive(false); // refused: no dialog will end it
        return false;
    }

private:
    static std::shared_ptr<NgnSipService> sip() { return NgnEngine::getInstance()->getSipService(); }
};

} // namespace

std::shared_ptr<NgnPresenceTransport> makeSipPresenceTransport() {
    return std::make_shared<SipPresenceTransport>();
}

} // namespace zavrel::engine
