// Reads arbitrary bytes as the "Peer" of a call event. The parts found must come from the text, and a
// target is made exactly when a party was found.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "screens/call/CallPeer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto peer = zavrel::call::parseCallPeer(text);
    if (peer.party.find('&') != std::string::npos || peer.meetingId.find('&') != std::string::npos)
        std::abort();
    if (!peer.party.empty() && text.find(peer.party) == std::string::npos) std::abort();
    if (!peer.meetingId.empty() && text.find(peer.meetingId) == std::string::npos) std::abort();
    const auto target = zavrel::call::callTargetOfPeer(peer);
    if (target.empty() != peer.party.empty()) std::abort();
    return 0;
}
