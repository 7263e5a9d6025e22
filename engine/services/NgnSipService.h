// The engine's SIP service. Registration (building the SIP stack from the configuration and sending
// REGISTER) arrives with the call interface; until then no stack exists.
#pragma once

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

private:
    std::mutex mutex_; // guards deviceToken_ and sipStack_
    std::optional<std::string> deviceToken_;
    std::shared_ptr<NgnSipStack> sipStack_;
};

} // namespace zavrel::engine
