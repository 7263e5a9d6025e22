// What the push-to-talk screen needs of the application besides the call services (CallHost): the
// floor link to the chat service, the push-to-talk server, the room message of a new session, and
// the members' names and pictures. Handed in, so the screen runs in a test with fakes as well as
// with the engine against real peers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "screens/ptt/PTT_Room.h"

namespace zavrel::ptt {

class PushToTalkHost : public PTTFloorLink {
public:
    // The process's host; null until the application (or a test) sets one.
    static PushToTalkHost* shared();
    static std::shared_ptr<PushToTalkHost> sharedPtr();
    static void setShared(std::shared_ptr<PushToTalkHost> host);

    // The SIP service's push-to-talk server (the registrar's "ptt" tag, or the default).
    virtual std::string getPTTServer() = 0;
    // A text message to the group room (kept in the history as the user's own message).
    virtual void sendRoomText(const std::string& roomJid, const std::string& text) = 0;
    // The contact's display name for an identity, when the address book knows it.
    virtual std::optional<std::string> displayNameOf(const std::string& identity) = 0;
    // The contact's own picture, when there is one.
    virtual std::optional<ui::Image> avatarOf(const std::string& identity) = 0;
};

} // namespace zavrel::ptt
