#include "engine/services/NgnSipStack.h"

#include "kit/base/tsk_debug.h"

namespace zavrel::engine {

// No native stack is attached to this wrapper: the call interface's SipStack is not part of the build
// yet, so every operation reports the missing stack.
bool NgnSipStack::setPassword(const std::string&) {
    TSK_DEBUG_ERROR("Null embedded SipStack");
    return false;
}

bool NgnSipStack::setSTUNServerIP(const std::optional<std::string>&, uint16_t) {
    TSK_DEBUG_ERROR("Null embedded SipStack");
    return false;
}

} // namespace zavrel::engine
