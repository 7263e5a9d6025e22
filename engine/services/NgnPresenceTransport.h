// What the presence service needs of SIP, and nothing more: the registration state, the signed-in
// identity, and a new outgoing OPTIONS (no remote party, routed as the stack routes such requests)
// carrying "X-Status: 1" and a body. Received presence reaches the service as events
// ("NgnOptionEventArgs_Name", "NgnRegistrationEventArgs_Name"), not through this interface.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zavrel::engine {

class NgnPresenceTransport {
public:
    virtual ~NgnPresenceTransport() = default;
    virtual bool isRegistered() = 0;
    // NgnConnectionState of the registration: 0 none, 1 connecting, 2 connected, 3 terminating,
    // 4 terminated.
    virtual int getRegistrationState() = 0;
    // The stack's preferred identity ("sip:" URI); none without a stack.
    virtual std::optional<std::string> getPreferredIdentity() = 0;
    // Sends the OPTIONS request; false when it could not be sent (no stack).
    virtual bool sendStatusOptions(const std::string& body) = 0;
};

// The engine's SIP service as the transport.
std::shared_ptr<NgnPresenceTransport> makeSipPresenceTransport();

} // namespace zavrel::engine
