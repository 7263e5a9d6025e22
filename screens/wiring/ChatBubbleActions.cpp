/*
 * Answers the buttons of a chat's invitation bubbles through three callables given at
 * construction, so the same steps run over the engine or over substitutes. The engine's set looks
 * up the engine, the message manager and the application delegate when a callable runs, not when
 * it is made. A party is first reduced to a user id, which both the friend question and the accept
 * rely on. The accept does its web request on a thread of its own and reports back on the main
 * one.
 */
#include "screens/wiring/ChatBubbleActions.h"

#include <thread>

#include "kit/base/tsk_debug.h"

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnUriUtils.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::screens {

ChatBubbleActions::ChatBubbleActions(ServicesMaker services, std::function<bool(const std::string&)> isFriend,
                                     std::function<void(const std::string&)> rejoin)
    : services_(std::move(services)), isFriend_(std::move(isFriend)), rejoin_(std::move(rejoin)) {}

std::unique_ptr<ChatBubbleActions> ChatBubbleActions::engineActions() {
    auto services = [] {
        return std::shared_ptr<contacts::AddContactServices>(
            contacts::engineAddContactServices([](const std::string& id) {
                messaging::iZavrelMessageManager::sharedInstance().sendContactMessage("agree_contact", id);
            }));
    };
    auto isFriend = [](const std::string& user) {
        auto friends = engine::NgnEngine::getInstance()->getFriendService();
        return friends && friends->isMyPrivateFriendByUri(user);
    };
    // Without an application delegate nothing starts and nothing is logged; the warning is for a
    // call that was tried and did not start.
    auto rejoin = [](const std::string& room) {
        if (auto* app = iZavrelAppDelegate::sharedInstance(); app && !app->joinPushToTalk(room))
            TSK_DEBUG_WARN("Rejoin: the push-to-talk call to room %s did not start", room.c_str());
    };
    return std::make_unique<ChatBubbleActions>(services, isFriend, rejoin);
}

// The party is made a SIP address before its user part is read. When no user part can be read the
// result is empty, which the callers take as "no such user".
std::string ChatBubbleActions::requesterId(const std::string& party) {
    return engine::NgnUriUtils::getUserName(engine::NgnUriUtils::makeValidSipUri(party))
        .value_or(std::string());
}

bool ChatBubbleActions::isMyPrivateFriend(const std::string& party) {
    const std::string user = requesterId(party);
    // An empty id or an unset isFriend_ answers false without asking the friend service.
    return !user.empty() && isFriend_ && isFriend_(user);
}

void ChatBubbleActions::agreeRequestFriend(const std::string& party, std::function<void()> done) {
    const std::string user = requesterId(party);
    auto services = services_ ? services_() : nullptr;
    // Nothing can be sent here, yet done still runs, at once and on the caller's thread, so a
    // caller waiting for it is not left hanging.
    if (user.empty() || !services) {
        if (done) done();
        return;
    }
    // The default group, and no "already a friend" check: the request is answered whatever the list.
    const contacts::AddContactRequest request{user, ui::localized("My Contacts"), false};
    // The web request blocks: off the main thread, the bubble redrawn on it afterwards.
    std::thread([services, request, done] {
        // The thread is detached and may outlive this object, so it works on its own copies of
        // services, request and done and does not touch any member.
        contacts::runAddContact(*services, request);
        if (done) foundation::dispatchMain(done);
    }).detach();
}

void ChatBubbleActions::rejoinPTTRoom(const std::string& room) {
    if (rejoin_ && !room.empty()) rejoin_(room);
}

void ChatBubbleActions::enterGroup(const chat::WhiteboardInvitation& invitation, ui::ViewController& chat) {
    auto screen = call::CallSharingScreen::make(call::SharingKind::Whiteboard);
    if (!screen) return;
    screen->isPartner = true;
    // The factory returns the general sharing screen; the mark belongs to the whiteboard, so it is
    // set only if the cast succeeds.
    if (auto* board = dynamic_cast<call::CallWhiteboardScreen*>(screen.get()))
        board->whiteboard().isFromMessage = true;
    call::WhiteboardGroup group;
    group.host = invitation.server;
    group.port = invitation.port;
    group.group = invitation.group;
    group.password = invitation.groupPass;
    group.externalHost = invitation.externalHost;
    // The group is handed over complete, before the screen is presented.
    screen->setGroup(group);
    chat.presentViewController(screen, true);
}

} // namespace zavrel::screens
