/*
 * Wraps one SIP MESSAGE, outgoing or incoming, and reports what became of an outgoing one. The
 * static send functions create a registered session, set its outcome handler and then send; a
 * final answer comes in through answered, and end closes the session. Both take the handler out
 * under a mutex before running it, so it cannot run twice. A session holds on to itself until end,
 * or a refused send, lets it go.
 */
#include "engine/sip/NgnMessagingSession.h"

#include "engine/sip/NgnSipMessageText.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/SipSession.h"

namespace zavrel::engine {

// A null session means outgoing: the constructor then makes one on the stack, which therefore must
// not be null. The URI becomes the To of an outgoing session and the remote party of an incoming
// one.
NgnMessagingSession::NgnMessagingSession(std::shared_ptr<NgnSipStack> stack,
                                         std::unique_ptr<MessagingSession> session,
                                         const std::optional<std::string>& remoteUri)
    : NgnSipSession(stack), mSession(std::move(session)) {
    if (!mSession) {
        mOutgoing = true;
        mSession = std::make_unique<MessagingSession>(stack->getStack());
    }
    initialize();
    setSigCompId(stack->getSigCompId());
    if (remoteUri) {
        if (mOutgoing)
            setToUri(*remoteUri);
        else
            setRemotePartyUri(*remoteUri);
    }
}

NgnMessagingSession::~NgnMessagingSession() {
    unregisterSession(getId(), this);
}

std::shared_ptr<NgnMessagingSession>
NgnMessagingSession::createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack,
                                                    const std::string& toUri) {
    if (!stack) {
        TSK_DEBUG_ERROR("Null Sip Stack");
        return nullptr;
    }
    return keptAndRegistered(new NgnMessagingSession(stack, nullptr, toUri));
}

std::shared_ptr<NgnMessagingSession>
NgnMessagingSession::takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                                     std::unique_ptr<MessagingSession>& taken,
                                                     const SipMessage* message) {
    // On this null return the caller still owns what taken holds; past this line the new session
    // owns it.
    if (!stack || !taken) return nullptr;
    return keptAndRegistered(new NgnMessagingSession(stack, std::move(taken), sipHeaderValue(message, "f")));
}

std::shared_ptr<NgnMessagingSession> NgnMessagingSession::sendTextMessageWithSipStack(
    const std::shared_ptr<NgnSipStack>& stack, const std::string& toUri, const std::string& message,
    const std::string& contentType, const ActionConfig* config, std::function<void(bool)> whenAnswered) {
    return sendDataWithSipStack(stack, toUri, message, contentType, config, std::move(whenAnswered));
}

std::shared_ptr<NgnMessagingSession> NgnMessagingSession::sendDataWithSipStack(
    const std::shared_ptr<NgnSipStack>& stack, const std::string& toUri, const std::string& data,
    const std::string& contentType, const ActionConfig* config, std::function<void(bool)> whenAnswered) {
    auto session = createOutgoingSessionWithStack(stack, toUri);
    if (!session) return nullptr;
    session->setOutcomeHandler(std::move(whenAnswered)); // before the answer can come
    if (!session->sendData(data, contentType, config)) {
        session->setOutcomeHandler(nullptr); // a refused send is the caller's to report
        session->keepAlive(false);           // no dialog will end it
        return nullptr;
    }
    return session;
}

bool NgnMessagingSession::sendData(const std::string& data, const std::string& contentType,
                                   const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null session");
        return false;
    }
    addHeaderWithName("Content-Type", contentType);
    return mSession->send(data.data(), unsigned(data.size()), config);
}

bool NgnMessagingSession::sendTextMessage(const std::string& text, const std::string& contentType,
                                          const ActionConfig* config) {
    return sendData(text, contentType, config);
}

bool NgnMessagingSession::accept(const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null session");
        return false;
    }
    return mSession->accept(config);
}

bool NgnMessagingSession::reject(const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null session");
        return false;
    }
    return mSession->reject(config);
}

SipSession* NgnMessagingSession::getSession() const {
    return mSession.get();
}

void NgnMessagingSession::setOutcomeHandler(std::function<void(bool)> handler) {
    std::lock_guard lock(mHandlerMutex);
    mOutcomeHandler = std::move(handler);
}

std::function<void(bool)> NgnMessagingSession::takeOutcomeHandler() {
    std::lock_guard lock(mHandlerMutex);
    // A moved-from std::function has an unspecified value, so the member is cleared explicitly.
    // Callers run the handler after the lock is released, which lets it set another handler
    // without a deadlock.
    auto handler = std::move(mOutcomeHandler);
    mOutcomeHandler = nullptr;
    return handler;
}

void NgnMessagingSession::answered(short code) {
    // Provisional answers leave the handler waiting: 180 does nothing here, 202 reports true and
    // 404 reports false.
    if (code < 200) return;
    mAnswered = true;
    auto handler = takeOutcomeHandler();
    if (mOutgoing && handler) handler(code < 300);
}

bool NgnMessagingSession::end() {
    // Lets one caller through. A second end returns false, so a message is not counted as
    // unanswered twice.
    if (mEnded.exchange(true)) return false;
    setConnectionState(CONN_STATE_TERMINATED);
    auto handler = takeOutcomeHandler();
    // Kept in a local, so that nothing of the object is read after keepAlive(false) has made it
    // let go of itself.
    const bool unanswered = mOutgoing && !mAnswered;
    if (unanswered && handler) handler(false);
    keepAlive(false);
    return unanswered;
}

// Say the stack has one incoming session, one answered with 200 and one still waiting, none of
// them ended: all three end, but only the waiting one's handler gets false and only its id is
// returned.
std::vector<long> NgnMessagingSession::endSessionsOfStack(const std::shared_ptr<NgnSipStack>& stack) {
    std::vector<long> unanswered;
    if (!stack) return unanswered;
    for (const auto& session : getAllSessions()) {
        // Compares the stack object itself, so the sessions of another stack stay registered.
        if (session->getSipStack() != stack) continue;
        if (session->end()) unanswered.push_back(session->getId());
    }
    return unanswered;
}

} // namespace zavrel::engine
