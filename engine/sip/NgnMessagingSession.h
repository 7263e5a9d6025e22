// One pager-mode MESSAGE sent to a peer, or one received (answered at once by the event dispatch).
#pragma once

#include <functional>

#include "engine/sip/NgnSipSession.h"

class MessagingSession;
class ActionConfig;
class SipMessage;

namespace zavrel::engine {

// Carries a chat message's id from its sender, so that both sides store the id its receipts name.
inline constexpr const char* kMsgIdHeader = "X-MsgId";

class NgnMessagingSession : public NgnSipSession, public NgnSessionRegistry<NgnMessagingSession> {
public:
    ~NgnMessagingSession() override;

    static std::shared_ptr<NgnMessagingSession>
    createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack, const std::string& toUri);
    // Takes the call interface's session (the pointer is cleared); the remote party is the request's From.
    static std::shared_ptr<NgnMessagingSession>
    takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                    std::unique_ptr<MessagingSession>& session, const SipMessage* message);

    // Create and send in one call. Null when the session could not be made or the send was refused (the
    // session then lets go of itself, so nothing is left registered, and whenAnswered never runs).
    // whenAnswered: see setOutcomeHandler.
    static std::shared_ptr<NgnMessagingSession>
    sendTextMessageWithSipStack(const std::shared_ptr<NgnSipStack>& stack, const std::string& toUri,
                                const std::string& message, const std::string& contentType,
                                const ActionConfig* config = nullptr,
                                std::function<void(bool delivered)> whenAnswered = {});
    static std::shared_ptr<NgnMessagingSession>
    sendDataWithSipStack(const std::shared_ptr<NgnSipStack>& stack, const std::string& toUri,
                         const std::string& data, const std::string& contentType,
                         const ActionConfig* config = nullptr,
                         std::function<void(bool delivered)> whenAnswered = {});

    // Sets the session's "Content-Type" and sends; an empty body sends a MESSAGE without body.
    bool sendData(const std::string& data, const std::string& contentType,
                  const ActionConfig* config = nullptr);
    // The text is UTF-8 already.
    bool sendTextMessage(const std::string& text, const std::string& contentType,
                         const ActionConfig* config = nullptr);
    bool accept(const ActionConfig* config = nullptr);
    bool reject(const ActionConfig* config = nullptr);
    SipSession* getSession() const override;

    // Runs once, on the SIP stack's event thread, when this outgoing message's fate is known: true on
    // the peer's 2xx, false on a final answer of 300 or above, a time-out, or the stack stopping under
    // it.
    void setOutcomeHandler(std::function<void(bool delivered)> handler);
    // A final answer (200 or above) reached the session: the outcome handler runs with code < 300.
    void answered(short code);
    bool isAnswered() const { return mAnswered; }
    // The session is over: it lets go of itself. True (once) when it was an outgoing message that no
    // final answer reached; its handler has run then (not delivered).
    bool end();
    // A stopped stack ends its dialogs without telling: ends the sessions of that stack still
    // registered and gives the ids of the outgoing ones that had no answer.
    static std::vector<long> endSessionsOfStack(const std::shared_ptr<NgnSipStack>& stack);

private:
    NgnMessagingSession(std::shared_ptr<NgnSipStack> stack, std::unique_ptr<MessagingSession> session,
                        const std::optional<std::string>& remoteUri);

    std::unique_ptr<MessagingSession> mSession;
    std::atomic<bool> mAnswered{false}, mEnded{false};
    std::mutex mHandlerMutex; // guards mOutcomeHandler
    std::function<void(bool delivered)> mOutcomeHandler;

    // The handler, taken so that it runs at most once.
    std::function<void(bool)> takeOutcomeHandler();
};

} // namespace zavrel::engine
