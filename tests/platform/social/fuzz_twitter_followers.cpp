// Reads arbitrary bytes as a followers reply: an error and no followers, or followers and no error.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/social/Twitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto result = zavrel::social::readTwitterFollowers(body);
    if (!result.ok() && !result.followers.empty()) std::abort();
    if (result.followers.size() > size) std::abort(); // each follower needs bytes of its own
    return 0;
}
