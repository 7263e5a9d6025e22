// The whiteboard invitation goes to the invitee as a one-to-one chat message over SIP, through the
// message manager (which stores it in the history like any chat message).
#pragma once

#include "whiteboard/transport/WhiteBoardSession.h"

namespace zavrel::messaging {
class iZavrelMessageManager;
}

namespace zavrel::whiteboard {

// A messenger for WhiteBoardSession::sendInvitation; the manager must outlive it.
WbMessenger wbChatMessenger(messaging::iZavrelMessageManager& manager);

} // namespace zavrel::whiteboard
