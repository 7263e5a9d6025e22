// Reads arbitrary bytes as an invitation text: a push-to-talk room is a part of the text and holds no
// "-"; a whiteboard invitation has a port in range and parts from the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "screens/chat/ChatInvitation.h"

namespace chat = zavrel::screens::chat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto room = chat::pttInviteRoom(text)) {
        if (room->empty() || room->find('-') != std::string::npos) std::abort();
        if (text.find("PTT-INVITE-") == std::string::npos || text.find(*room) == std::string::npos)
            std::abort();
    }
    if (const auto invitation = chat::whiteboardInvitation(text)) {
        if (invitation->port < 1 || invitation->port > 65535) std::abort();
        if (text.rfind(invitation->server + ",", 0) != 0) std::abort();
        if (text.find("," + invitation->group + "," + invitation->groupPass) == std::string::npos)
            std::abort();
    }
    return 0;
}
