// The call target of the application event "call": a "Peer" text of pieces separated by "&", each a
// name and a value separated by "=" ("id=<party>&m=<meeting id>").
#pragma once

#include <string>
#include <string_view>

namespace zavrel::call {

struct CallPeer {
    std::string party;     // the value of the last "id" piece (name compared without case)
    std::string meetingId; // the value of the last "m" piece
};

// Never fails: unknown pieces are skipped, a piece without "=" gives its name the empty value.
CallPeer parseCallPeer(std::string_view peer);

// "party", or "party#meeting" with a meeting id; empty when there is no party (nothing to call).
std::string callTargetOfPeer(const CallPeer& peer);

} // namespace zavrel::call
