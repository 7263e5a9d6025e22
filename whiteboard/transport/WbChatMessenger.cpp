/*
 * Wraps the message manager in a callable that passes text and recipient straight on and returns
 * the manager's own result.
 */
#include "whiteboard/transport/WbChatMessenger.h"

#include "messaging/iZavrelMessageManager.h"

namespace zavrel::whiteboard {

WbMessenger wbChatMessenger(messaging::iZavrelMessageManager& manager) {
    return [&manager](const std::string& text, const std::string& remoteParty) {
        return manager.sendWhiteboardCommandMessage(text, remoteParty);
    };
}

} // namespace zavrel::whiteboard
