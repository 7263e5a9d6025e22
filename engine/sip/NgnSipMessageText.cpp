/*
 * Copies headers and bodies out of a received SIP message into strings the engine owns, and picks
 * the content type a body is read with.
 */
#include "engine/sip/NgnSipMessageText.h"

#include "kit/base/tsk_memory.h"
#include "kit/bindings/SipMessage.h"
#include "platform/foundation/Value.h"

namespace zavrel::engine {

std::optional<std::string> sipHeaderValue(const SipMessage* message, const char* name, unsigned index) {
    char* value = message ? message->getSipHeaderValue(name, index) : nullptr;
    if (!value) return std::nullopt;
    std::string text(value);
    // The kit's text is handed over allocated, so it is freed once copied.
    tsk_free((void**)&value);
    return text;
}

std::optional<std::string> sipContent(const SipMessage* message) {
    const void* bytes = message ? message->getSipContentBytes() : nullptr;
    if (!bytes) return std::nullopt;
    // The explicit length keeps a body with zero bytes inside whole.
    return std::string(static_cast<const char*>(bytes), message->getSipContentLength());
}

std::optional<std::string> incomingContentType(const std::optional<std::string>& header,
                                               const std::string& body) {
    // A header of only spaces and tabs counts as absent.
    if (header && header->find_first_not_of(" \t") != std::string::npos) return header;
    if (foundation::isValidUtf8(body)) return std::string("text/plain");
    return std::nullopt;
}

} // namespace zavrel::engine
