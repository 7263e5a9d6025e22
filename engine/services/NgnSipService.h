// The engine's SIP service. Registration (building the SIP stack from the configuration and sending
// REGISTER) arrives with the call interface; until then no stack exists.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/services/NgnBaseService.h"

namespace zavrel::engine {

class NgnSipStack;

class NgnSipService : public NgnBaseService {
public:
    bool start() override;
    // Stops the SIP stack synchronously.
    bool stop() override;

    // True when a registration session exists and reports itself connected.
    bool isRegistered();
    // 1 when REGISTER was sent, 0 when the realm or the private identity is empty, negative when the
    // stack could not be built.
    int registerIdentity();
    // Kept for the next REGISTER's X-Token header; an empty token removes that header.
    void setDeviceToken(const std::string& token);
    std::optional<std::string> getDeviceToken();
    // The current SIP stack wrapper, or none.
    std::shared_ptr<NgnSipStack> getSipStack();
    // The registration session's connection state (NgnConnectionState); 0 without a session.
    int getRegistrationState();

    // The web API base with the path appended: the registration answer's X-Web (with "http://" put in
    // front when it has no scheme, and 127.0.0.1 read as the realm), else the configuration's default
    // "NETWORK_WEBSERVER".
    std::string getXWebUrl(const std::string& path);
    // The registration answer's "X-Tag" as a dictionary (keys lower-cased).
    std::map<std::string, std::string> getXTag();
    // The whiteboard server of the "sws" tag, else the built-in one.
    std::string getSWSServer();
    // Where the registration answer's X-Web and X-Tag are kept (the registration session's fields).
    void setXWebUrl(const std::string& url);
    void setXTag(const std::string& tag);

private:
    std::mutex mutex_; // guards deviceToken_, sipStack_, xWebUrl_ and xTag_
    std::optional<std::string> deviceToken_;
    std::string xWebUrl_;
    std::string xTag_;
    std::shared_ptr<NgnSipStack> sipStack_;
};

} // namespace zavrel::engine
