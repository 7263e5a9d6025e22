/*
 * Registers and unregisters the user's identity through a RegistrationSession that the constructor
 * creates on the stack, so this session is always an outgoing one. The factory builds it, makes it
 * keep itself alive, sets the To URI when one is given and then enters it in the registry.
 * register_ and unRegister pass on the wrapped session's result. The three strings from the answer
 * share one mutex.
 */
#include "engine/sip/NgnRegistrationSession.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/SipSession.h"

namespace zavrel::engine {

NgnRegistrationSession::NgnRegistrationSession(std::shared_ptr<NgnSipStack> stack) : NgnSipSession(stack) {
    mOutgoing = true;
    mSession = std::make_unique<RegistrationSession>(stack->getStack());
    initialize();
    setSigCompId(stack->getSigCompId());
    // Without a configured timeout the stack's default applies: an expiry of 0 would unregister.
    const int timeout =
        NgnEngine::getInstance()->getConfigurationService()->getIntWithKey("NETWORK_REGISTRATION_TIMEOUT");
    if (timeout > 0) setExpires(unsigned(timeout));
}

NgnRegistrationSession::~NgnRegistrationSession() {
    unregisterSession(getId(), this);
}

std::shared_ptr<NgnRegistrationSession>
NgnRegistrationSession::createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack,
                                                       const std::optional<std::string>& toUri) {
    if (!stack) {
        TSK_DEBUG_ERROR("Null Sip Stack");
        return nullptr;
    }
    std::shared_ptr<NgnRegistrationSession> session(new NgnRegistrationSession(stack));
    session->keepAlive(true);
    if (toUri) session->setToUri(*toUri);
    // Registered last, so a lookup cannot find the session before its To URI is set.
    registerSession(session);
    return session;
}

bool NgnRegistrationSession::register_() {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null Sip Session");
        return false;
    }
    return mSession->register_();
}

bool NgnRegistrationSession::unRegister() {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null Sip Session");
        return false;
    }
    return mSession->unRegister();
}

SipSession* NgnRegistrationSession::getSession() const {
    return mSession.get();
}

// These getters return copies made under the lock, so a caller's string stays valid while another
// thread sets a new value. Each call locks on its own: reading all three values is not one atomic
// step.
std::string NgnRegistrationSession::getXWebUrl() const {
    std::lock_guard lock(mServersMutex);
    return mXWebUrl;
}
void NgnRegistrationSession::setXWebUrl(const std::string& value) {
    std::lock_guard lock(mServersMutex);
    mXWebUrl = value;
}
std::string NgnRegistrationSession::getXXTARNId() const {
    std::lock_guard lock(mServersMutex);
    return mXXTARNId;
}
void NgnRegistrationSession::setXXTARNId(const std::string& value) {
    std::lock_guard lock(mServersMutex);
    mXXTARNId = value;
}
std::string NgnRegistrationSession::getXTag() const {
    std::lock_guard lock(mServersMutex);
    return mXTag;
}
void NgnRegistrationSession::setXTag(const std::string& value) {
    std::lock_guard lock(mServersMutex);
    mXTag = value;
}

} // namespace zavrel::engine
