// One OPTIONS request (presence travels in them: "X-Status" and a body), or one received.
#pragma once

#include "engine/sip/NgnSipSession.h"

class OptionsSession;
class ActionConfig;
class SipMessage;

namespace zavrel::engine {

class NgnOptionsSession : public NgnSipSession, public NgnSessionRegistry<NgnOptionsSession> {
public:
    ~NgnOptionsSession() override;

    // Without remote party: the request goes to the realm, From and To the user's own identity.
    static std::shared_ptr<NgnOptionsSession>
    createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack);
    // Takes the call interface's session (the pointer is cleared); the To URI is the request's From.
    static std::shared_ptr<NgnOptionsSession>
    takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                    std::unique_ptr<OptionsSession>& session, const SipMessage* message);

    bool send(const ActionConfig* config = nullptr);
    bool accept(const ActionConfig* config = nullptr);
    bool reject(const ActionConfig* config = nullptr);
    SipSession* getSession() const override;

private:
    NgnOptionsSession(std::shared_ptr<NgnSipStack> stack, std::unique_ptr<OptionsSession> session,
                      const std::optional<std::string>& remoteUri);

    std::unique_ptr<OptionsSession> mSession;
};

} // namespace zavrel::engine
