// The SIP service's operations as screens reach them: registration, its state and what the registrar
// named in its answer. Screens hold this, so a test can hand them a fake instead of the engine's.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace zavrel::engine {

class INgnSipService {
public:
    virtual ~INgnSipService() = default;

    virtual int registerIdentity() = 0;
    virtual bool unRegisterIdentity() = 0;
    virtual bool stopStackSynchronously() = 0;
    virtual bool stopStackAsynchronously() = 0;

    virtual bool isRegistered() = 0;
    virtual int getRegistrationState() = 0;
    virtual std::string getDefaultIdentity() = 0;
    virtual void setDefaultIdentity(const std::string& identity) = 0;

    virtual void setDeviceToken(const std::string& token) = 0;
    virtual std::optional<std::string> getDeviceToken() = 0;
    virtual bool isAllowAutoLoginAfterOffline() const = 0;
    virtual void setAllowAutoLoginAfterOffline(bool allow) = 0;
    virtual bool isRegisteredByUser() const = 0;
    virtual void setRegisteredByUser(bool registered) = 0;

    virtual std::optional<std::string> getXTARNID() = 0;
    virtual bool isZavrelServer() = 0;
    virtual std::string getXWebUrl(const std::string& path) = 0;
    virtual std::map<std::string, std::string> getXTag() = 0;
    virtual std::string getSWSServer() = 0;
    virtual std::string getPTTServer() = 0;
    virtual std::string getSecondServers() = 0;
};

} // namespace zavrel::engine
