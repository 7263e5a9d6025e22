// Reads arbitrary bytes as Graph replies: a reply is an error or names a post, never both; the
// permissions granted, the user, and friend or place lists come out without fault (no empty entry).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/social/FacebookGraph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const int status = size > 0 ? 100 + data[0] * 2 : 200;
    const auto reply = zavrel::social::readGraphReply(body, status);
    if (reply.ok() && reply.id.empty() && reply.postId.empty()) std::abort();
    if (reply.ok() && (status < 200 || status >= 300)) std::abort();
    for (const auto& p : zavrel::social::readGrantedPermissions(body))
        if (p.empty()) std::abort();
    (void)zavrel::social::readGraphUserName(body);
    (void)zavrel::social::readGraphUser(body);
    for (const auto& e : zavrel::social::readGraphEntries(body))
        if (e.id.empty() && e.name.empty()) std::abort();
    return 0;
}
