/*
 * Reads a push-to-talk room or a whiteboard's connection details out of a chat text, and gives
 * nothing when a needed part is missing or the port is out of range.
 */
#include "screens/chat/ChatInvitation.h"

#include <vector>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/TextSplit.h"
#include "screens/chat/InvitationText.h"

namespace zavrel::screens::chat {

std::optional<std::string> pttInviteRoom(const std::string& text) {
    if (text.find("PTT-INVITE-") == std::string::npos) return std::nullopt;
    // "PTT-INVITE-42" splits into PTT, INVITE and 42, so index 2 holds the room.
    const std::vector<std::string> parts = foundation::splitText(text, '-');
    if (parts.size() < 3 || parts[2].empty()) return std::nullopt;
    return parts[2];
}

std::optional<WhiteboardInvitation> whiteboardInvitation(const std::string& text) {
    const auto parsed = parseInvitationText(text);
    if (!parsed) return std::nullopt;
    if (parsed->port < 1 || parsed->port > 65535) {
        TSK_DEBUG_WARN("invitation ignored: port %d", parsed->port);
        return std::nullopt;
    }
    return WhiteboardInvitation{parsed->server, parsed->port, parsed->group, parsed->password,
                                parsed->externalHost};
}

} // namespace zavrel::screens::chat
