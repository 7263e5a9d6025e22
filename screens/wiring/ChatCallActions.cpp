/*
 * Forwards the chat screen's calls to the call screen's static functions, and its other requests
 * to the hooks fixed at construction. An unset hook is not an error: the two contact requests log
 * it, the other two do nothing.
 */
#include "screens/wiring/ChatCallActions.h"

#include "engine/services/NgnUriUtils.h"
#include "kit/base/tsk_debug.h"
#include "screens/call/CallViewController.h"

namespace zavrel::screens {

std::string ChatCallActions::remotePartyUri(const std::string& party) {
    return engine::NgnUriUtils::makeValidSipUri(party);
}

void ChatCallActions::makeAudioCall(const std::string& uri) {
    call::CallViewController::makeAudioCallWithRemoteParty(uri);
}

void ChatCallActions::makeVideoCall(const std::string& party) {
    call::CallViewController::makeAudioVideoCallWithRemoteParty(party);
}

// The id goes on as given; the hook filled by setChatContactScreens reduces it to a user name
// itself.
void ChatCallActions::showUserInfo(const std::string& id) {
    if (hooks_.showUserInfo) hooks_.showUserInfo(id);
}

void ChatCallActions::showContactDetails(const std::string& party) {
    if (hooks_.showContactDetails)
        hooks_.showContactDetails(party);
    else
        TSK_DEBUG_INFO("Contact Information of %s: no details screen here", party.c_str());
}

void ChatCallActions::showAddUser(const std::string& party) {
    if (hooks_.showAddUser)
        hooks_.showAddUser(party);
    else
        TSK_DEBUG_INFO("Add Contact %s: no add-user screen here", party.c_str());
}

void ChatCallActions::returnToCall() {
    if (hooks_.returnToCall) hooks_.returnToCall();
}

} // namespace zavrel::screens
