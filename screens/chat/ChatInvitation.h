// The invitations a chat message may carry, read from its text: the push-to-talk room of a
// "PTT-INVITE-" text, and the server, port, group and password of a whiteboard invitation. A text that
// lacks a part gives nothing: no control is offered for it.
#pragma once

#include <optional>
#include <string>

namespace zavrel::screens::chat {

// The room of "PTT-INVITE-<room>[-...]": the third "-"-separated part; none when it is missing or empty.
std::optional<std::string> pttInviteRoom(const std::string& text);

struct WhiteboardInvitation {
    std::string server;
    int port = 0;
    std::string group;
    std::string groupPass;
    std::string externalHost; // the fifth part, empty without one
};

// "server,port,group,password[,external host]" read as every invitation is read (a port "800.9" is
// 800): none with fewer than four parts or a port outside 1 to 65535, which nothing could join.
std::optional<WhiteboardInvitation> whiteboardInvitation(const std::string& text);

} // namespace zavrel::screens::chat
