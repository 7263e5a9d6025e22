/*
 * Turns the "Peer" text of a call event into a party and a meeting id, then joins the two into one
 * call target; unusable text raises no error and shows up only as an empty target.
 */
#include "screens/call/CallPeer.h"

#include <algorithm>
#include <cctype>

namespace zavrel::call {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

CallPeer parseCallPeer(std::string_view peer) {
    CallPeer out;
    size_t start = 0;
    // An empty text runs the loop once with an empty piece that matches no name. For "id=bob", end
    // is 6 and start becomes 7, past the size, which ends the loop.
    while (start <= peer.size()) {
        size_t end = peer.find('&', start);
        if (end == std::string_view::npos) end = peer.size();
        const std::string_view piece = peer.substr(start, end - start);
        const size_t eq = piece.find('=');
        // Only the first "=" splits, so "id=a=b" gives the value "a=b".
        const std::string_view name = piece.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        if (equalsNoCase(name, "id"))
            out.party = std::string(value);
        else if (equalsNoCase(name, "m"))
            out.meetingId = std::string(value);
        start = end + 1;
    }
    return out;
}

std::string callTargetOfPeer(const CallPeer& peer) {
    if (peer.party.empty()) return {};
    if (peer.meetingId.empty()) return peer.party;
    // "id=bob&M=42" ends here as "bob#42".
    return peer.party + "#" + peer.meetingId;
}

} // namespace zavrel::call
