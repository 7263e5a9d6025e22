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
};

// "server,port,group,password[,...]": none with fewer than four parts or a port that is no number
// from 1 to 65535.
std::optional<WhiteboardInvitation> whiteboardInvitation(const std::string& text);

} // namespace zavrel::screens::chat
