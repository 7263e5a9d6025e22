// The registration of the user's identity, and the servers named by the last successful answer.
#pragma once

#include "engine/sip/NgnSipSession.h"

class RegistrationSession;

namespace zavrel::engine {

class NgnRegistrationSession : public NgnSipSession, public NgnSessionRegistry<NgnRegistrationSession> {
public:
    ~NgnRegistrationSession() override;

    // Null (and "Null Sip Stack" logged) without stack. The session holds itself until its dialog ends.
    static std::shared_ptr<NgnRegistrationSession>
    createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack,
                                   const std::optional<std::string>& toUri = std::nullopt);

    bool register_();
    bool unRegister();
    SipSession* getSession() const override;

    // The registration answer's X-Web, X-ID and X-Tag values.
    std::string getXWebUrl() const;
    void setXWebUrl(const std::string& value);
    std::string getXXTARNId() const;
    void setXXTARNId(const std::string& value);
    std::string getXTag() const;
    void setXTag(const std::string& value);

private:
    explicit NgnRegistrationSession(std::shared_ptr<NgnSipStack> stack);

    std::unique_ptr<RegistrationSession> mSession;
    mutable std::mutex mServersMutex;
    std::string mXWebUrl, mXXTARNId, mXTag;
};

} // namespace zavrel::engine
