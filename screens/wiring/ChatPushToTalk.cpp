/*
 * Ties a room chat's push-to-talk hooks to the shared push-to-talk screen, the SIP service and the
 * call screen, and starts the same kind of call from an invitation. The hooks capture nothing and
 * ask for the session and the server at each use, so a change shows at the next read.
 */
#include "screens/wiring/ChatPushToTalk.h"

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "messaging/XMPPService.h"
#include "screens/call/CallViewController.h"
#include "screens/ptt/PushToTalkViewController.h"

namespace zavrel::screens {

namespace {

std::string pttServer() {
    return engine::NgnEngine::getInstance()->getSipService()->getPTTServer();
}

} // namespace

void setEnginePushToTalk(chat::EngineGroupChatHost::Hooks& hooks) {
    hooks.pushToTalk = [] {
        chat::PushToTalkState state;
        const auto screen = ptt::PushToTalkViewController::shared();
        // The room and the joined count are read only while a session exists; otherwise the state
        // goes back with its defaults.
        if (screen->avSession()) {
            state.hasSession = true;
            state.strRoomPTT = screen->strRoomPTT();
            state.joinedCount = static_cast<int>(screen->PTTlistJoin().size());
        }
        return state;
    };
    hooks.showPushToTalk = [] { ptt::PushToTalkViewController::shared()->show(); };
    hooks.pttServer = pttServer;
    hooks.makePushToTalkCall = [](const std::string& room, const std::string& server) {
        call::CallViewController::makeAudioCallWithRemotePartyPTT(room, server);
    };
}

bool joinPushToTalkRoom(const std::string& room, messaging::XMPPService* xmpp) {
    if (room.empty()) return false;
    // The floor server answers in the room too: be one of its occupants.
    if (xmpp) xmpp->xmppCreateOrJoinRoom(messaging::XMPPService::makeValidMUCUri(room));
    return call::CallViewController::makeAudioCallWithRemotePartyPTT(room, pttServer());
}

} // namespace zavrel::screens
