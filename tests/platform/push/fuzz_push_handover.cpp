// Any bytes as a hand-over line: decoded or refused; a decoded message encodes and decodes to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/push/PushPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel::push;
    const auto message = decodeHandOver(std::string(reinterpret_cast<const char*>(data), size));
    if (!message) return 0;
    const auto again = decodeHandOver(encodeHandOver(*message));
    if (!again || again->kind != message->kind) __builtin_trap();
    if (message->kind == HandOver::Kind::Url && again->text != message->text) __builtin_trap();
    return 0;
}
