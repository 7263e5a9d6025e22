// Any bytes as a push payload: a value or a clear refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/push/PushPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto payload =
        zavrel::push::readPushPayload(std::string(reinterpret_cast<const char*>(data), size), &error);
    if (!payload && error.empty()) __builtin_trap();
    return 0;
}
