#include "engine/services/NgnEngine.h"
#include "engine/services/NgnPresenceTransport.h"
#include "engine/services/NgnSipService.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::engine {

namespace {

// Over NgnSipService. Until the SIP service builds a stack there is nothing to send with, and the
// registration state stays 0.
class SipPresenceTransport : public NgnPresenceTransport {
public:
    bool isRegistered() override { return sip()->isRegistered(); }
    int getRegistrationState() override { return sip()->getRegistrationState(); }
    std::optional<std::string> getPreferredIdentity() override { return std::nullopt; }
    bool sendStatusOptions(const std::string&) override {
        if (!sip()->getSipStack()) return false;
        tsk_system_log("NgnPresenceService///: the SIP stack cannot send OPTIONS in this build\n");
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
