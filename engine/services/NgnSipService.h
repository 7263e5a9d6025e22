// The engine's SIP service: builds the SIP stack from the configuration, registers the user's identity
// (with the push token in "X-Token"), and keeps what the registrar named in its answer: the web API
// base (X-Web), the user's service id (X-ID) and the server tags (X-Tag). Other services create their
// SIP sessions on the stack of getSipStack.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/services/INgnSipService.h"
#include "engine/services/NgnBaseService.h"
#include "engine/sip/NgnSipPreferences.h"

namespace zavrel::engine {

class NgnSipStack;
class NgnSipCallback;
class NgnRegistrationSession;

class NgnSipService : public NgnBaseService, public INgnSipService {
public:
    NgnSipService();
    ~NgnSipService() override;

    bool start() override;
    // Stops the SIP stack synchronously.
    bool stop() override;

    // 1 when REGISTER was handed to the stack, 0 when the set-up failed before it (empty realm or private
    // identity, a refused setting), -1 when the stack refused to send it.
    int registerIdentity() override;
    // Turns "AutoLogin" off, drops the X-Token and stops the stack (which unregisters).
    bool unRegisterIdentity() override;
    bool stopStackSynchronously() override;
    bool stopStackAsynchronously() override;

    // True when a registration session exists and reports itself connected.
    bool isRegistered() override;
    // The registration session's connection state (NgnConnectionState); 0 without a session.
    int getRegistrationState() override;
    std::shared_ptr<NgnRegistrationSession> getSipRegSession();
    // Ends the hold on the registration session and forgets it.
    void releaseSipRegSession();
    // The current SIP stack wrapper, or none.
    std::shared_ptr<NgnSipStack> getSipStack();
    NgnSipPreferences getSipPreferences();
    std::string getDefaultIdentity() override;
    void setDefaultIdentity(const std::string& identity) override;

    // Kept for the next REGISTER's X-Token header; an empty token removes that header.
    void setDeviceToken(const std::string& token) override;
    std::optional<std::string> getDeviceToken() override;
    bool isAllowAutoLoginAfterOffline() const override { return mAllowBackAutoLogin; }
    void setAllowAutoLoginAfterOffline(bool allow) override { mAllowBackAutoLogin = allow; }
    bool isRegisteredByUser() const override { return mRegisteredByUser; }
    void setRegisteredByUser(bool registered) override { mRegisteredByUser = registered; }

    // The registration answer's X-ID, else the user part of the public identity.
    std::optional<std::string> getXTARNID() override;
    bool isZavrelServer() override;
    // The web API base with the path appended: the registration answer's X-Web (with "http://" put in
    // front when it has no scheme, and 127.0.0.1 read as the realm's host, see xWebBaseUrl), else the
    // configuration's default "NETWORK_WEBSERVER".
    std::string getXWebUrl(const std::string& path) override;
    // The registration answer's "X-Tag" as a dictionary (keys lower-cased).
    std::map<std::string, std::string> getXTag() override;
    // The "sws", "ptt" and "servers" tags, with their defaults.
    std::string getSWSServer() override;
    std::string getPTTServer() override;
    std::string getSecondServers() override;
    // Where the registration answer's X-Web and X-Tag are kept while the registration lasts.
    void setXWebUrl(const std::string& url);
    void setXTag(const std::string& tag);

    bool configInt(const std::string& name, int value);
    bool configString(const std::string& name, const std::string& value);
    bool addRegHeaderWithName(const std::string& name, const std::string& value);
    bool removeRegHeaderWithName(const std::string& name);

    // The "X-Token" value of a push token.
    static std::string xTokenValue(const std::string& token);

private:
    std::string tagOrDefault(const std::string& key, const std::string& fallback);

    std::mutex mutex_; // guards the fields below
    std::unique_ptr<NgnSipCallback> sipCallback_;
    NgnSipPreferences sipPreferences_;
    std::shared_ptr<NgnSipStack> sipStack_;
    std::shared_ptr<NgnRegistrationSession> sipRegSession_;
    std::optional<std::string> sipDefaultIdentity_;
    std::optional<std::string> deviceToken_;
    std::string xWebUrl_;
    std::string xTag_;
    std::atomic<bool> mAllowBackAutoLogin{false};
    std::atomic<bool> mRegisteredByUser{false};
};

} // namespace zavrel::engine
