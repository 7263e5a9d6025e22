/*
 * Wraps one OptionsSession, either created here on the stack for an outgoing request or taken over
 * from an incoming one. Both factories go through the private constructor and pass the result to
 * keptAndRegistered, so callers receive a shared object rather than a bare one. send, accept and
 * reject forward to the wrapped session and return its result, or log and return false when there
 * is none.
 */
#include "engine/sip/NgnOptionsSession.h"

#include "engine/sip/NgnSipMessageText.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/SipSession.h"

namespace zavrel::engine {

NgnOptionsSession::NgnOptionsSession(std::shared_ptr<NgnSipStack> stack,
                                     std::unique_ptr<OptionsSession> session,
                                     const std::optional<std::string>& remoteUri)
    : NgnSipSession(stack), mSession(std::move(session)) {
    // A null session means an outgoing request: only then is mOutgoing set here and a session
    // created on the stack.
    if (!mSession) {
        mOutgoing = true;
        mSession = std::make_unique<OptionsSession>(stack->getStack());
    }
    initialize();
    setSigCompId(stack->getSigCompId());
    if (remoteUri) setToUri(*remoteUri);
}

NgnOptionsSession::~NgnOptionsSession() {
    unregisterSession(getId(), this);
}

std::shared_ptr<NgnOptionsSession>
NgnOptionsSession::createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack) {
    if (!stack) {
        TSK_DEBUG_ERROR("Null Sip Stack");
        return nullptr;
    }
    return keptAndRegistered(new NgnOptionsSession(stack, nullptr, std::nullopt));
}

std::shared_ptr<NgnOptionsSession>
NgnOptionsSession::takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                                   std::unique_ptr<OptionsSession>& taken,
                                                   const SipMessage* message) {
    // The session is moved out only after both checks, so with a null stack the caller still owns
    // it.
    if (!stack || !taken) return nullptr;
    return keptAndRegistered(new NgnOptionsSession(stack, std::move(taken), sipHeaderValue(message, "f")));
}

bool NgnOptionsSession::send(const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null session");
        return false;
    }
    return mSession->send(config);
}

bool NgnOptionsSession::accept(const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null session");
        return false;
    }
    return mSession->accept(config);
}

bool NgnOptionsSession::reject(const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null session");
        return false;
    }
    return mSession->reject(config);
}

SipSession* NgnOptionsSession::getSession() const {
    return mSession.get();
}

} // namespace zavrel::engine
