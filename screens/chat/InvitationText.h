// The text of a whiteboard or document invitation: "server,port,group,password[,external host]".
#pragma once

#include <optional>
#include <string>

namespace zavrel::screens {

struct InvitationText {
    std::string server;
    int port = 0;
    std::string group;
    std::string password;
    std::string externalHost; // whiteboard only, may be empty
};

// Nothing (and a log line) for a text of fewer than four parts.
std::optional<InvitationText> parseInvitationText(const std::string& text);

} // namespace zavrel::screens
