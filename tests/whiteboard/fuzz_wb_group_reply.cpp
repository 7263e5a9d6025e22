// The group service's reply: read without crashing; only a reply of more than 10 bytes is parsed, and
// only one naming a host is a group.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "whiteboard/transport/WbGroupService.h"

using namespace zavrel::whiteboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    WbGroupResult r = wbParseGroupReply(true, body);
    if ((r.outcome == WbGroupResult::Outcome::TooShort) != (size <= 10)) abort();
    if (r.outcome == WbGroupResult::Outcome::Ok && body.find("Host") == std::string::npos) abort();
    // The invitation made from whatever came stays one element with one attribute.
    const std::string invitation = wbInvitationText(r.host, r.port, r.group, r.groupPassword, r.exHost);
    size_t quotes = 0;
    for (char c : invitation)
        quotes += c == '"';
    if (quotes != 6) abort();
    return 0;
}
