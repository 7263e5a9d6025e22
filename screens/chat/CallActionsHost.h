// What the chat screen's call and contact actions reach: calls to the peer, the peer's details or the
// add-user screen, and, inside a call, the call's page.
#pragma once

#include <string>

namespace zavrel::screens::chat {

class CallActionsHost {
public:
    virtual ~CallActionsHost() = default;
    // The peer's SIP URI ("sip:<party>@<realm>").
    virtual std::string remotePartyUri(const std::string& party) = 0;
    virtual void makeAudioCall(const std::string& remotePartyUri) = 0;
    // An audio and video call to the plain party (not the URI), as it always was.
    virtual void makeVideoCall(const std::string& party) = 0;
    // The contact details screen (a contact with a display name), or the add-user screen with the id.
    virtual void showContactDetails(const std::string& party) = 0;
    virtual void showAddUser(const std::string& party) = 0;
    // A bubble's avatar: the details of that service id, the own one included, made up from the id
    // when no contact has it.
    virtual void showUserInfo(const std::string& id) { showContactDetails(id); }
    // Inside a call: the meeting page turns back to the call (page 0).
    virtual void returnToCall() = 0;
};

} // namespace zavrel::screens::chat
