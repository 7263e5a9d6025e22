// The engine's wrapper of one SIP stack of the call interface. Only the operations that the engine and
// the configuration use are here; the stack itself is built by the SIP service's registration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zavrel::engine {

class NgnSipStack {
public:
    virtual ~NgnSipStack() = default;
    // Gives the password to the native SIP stack; false ("Null embedded SipStack") without one.
    bool setPassword(const std::string& password);
    // Sets the STUN server of the native stack; none and 0 clear it. False without a native stack.
    bool setSTUNServerIP(const std::optional<std::string>& ip, uint16_t port);
};

} // namespace zavrel::engine
