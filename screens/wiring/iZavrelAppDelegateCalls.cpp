// Calls on screen: the engine's call host and the router of call and "call" events.
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnAVSession.h"
#include "messaging/XMPPService.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/call/CallEventRouter.h"
#include "screens/call/CallHost.h"
#include "screens/call/CallViewController.h"
#include "screens/call/EngineCallHost.h"
#include "screens/call/EngineDropboxHost.h"
#include "screens/call/EnginePresentationHost.h"
#include "screens/call/MeetingControls.h"
#include "screens/chat/ChatEventRouter.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/EngineContactsHost.h"
#include "screens/contacts/TableDelegate.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/ptt/EnginePushToTalkHost.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "screens/shell/DesktopNotifier.h"
#include "screens/wiring/ChatPushToTalk.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::screens {

namespace {

// The buddy list as the meeting's contact picker: what it chooses goes to the invite listener.
class InvitePickerDelegate : public contacts::TableDelegate {
public:
    explicit InvitePickerDelegate(call::InviteListen& listen) : listen_(&listen) {}
    void shouldContinueAfterClickContact(const contacts::Person&) override {
        if (auto* l = listen_.get()) l->shouldContinueAfterClickContact();
    }
    void shouldContinueWithMultiContact(const std::vector<contacts::ChosenEntry>& chosen) override {
        auto* l = listen_.get();
        if (!l) return;
        std::vector<call::InviteEntry> entries;
        for (const auto& c : chosen) {
            if (c.typedId)
                entries.push_back({c.xtarnId, nullptr});
            else if (c.person.source)
                entries.push_back({std::nullopt, c.person.source});
            else if (!c.person.xtarnId.empty())
                entries.push_back({c.person.xtarnId, nullptr});
        }
        l->shouldContinueWithMultiContact(entries);
    }
    void dismissContactView() override {
        if (auto* l = listen_.get()) l->dismissContactView();
    }

private:
    ui::Weak<call::InviteListen> listen_;
};

call::MeetingControls::ContactPicker makeInvitePicker(call::InviteListen& listen) {
    auto delegate = std::make_shared<InvitePickerDelegate>(listen);
    auto list =
        std::make_shared<contacts::BuddyListContact>(std::make_shared<contacts::EngineContactsHost>());
    list->setDelegate(delegate.get());
    list->setIsShowBackBtn(true);
    list->setIsShowDoneBtn(true);
    std::weak_ptr<contacts::BuddyListContact> weak = list;
    // Single first, then the toggle: the list ends in multi-select with its check boxes.
    auto presented = [weak] {
        if (auto l = weak.lock()) {
            l->setIsSingle(true);
            l->option();
        }
    };
    return {list, presented, delegate};
}

} // namespace

void iZavrelAppDelegate::startCallRouting() {
    using engine::NgnEngine;
    // Desktop notifications and the screen saver's inhibition during calls, over D-Bus.
    auto notifier = std::make_shared<DesktopNotifier>();
    call::CallHost::setShared(std::make_shared<call::EngineCallHost>(
        [this, alive = std::weak_ptr<int>(mAlive)] {
            if (!alive.expired() && mWindow) mWindow->makeKeyAndVisible();
        },
        [notifier](bool on) { notifier->setScreenSaverInhibited(on); }));
    // The push-to-talk screen: the call entry's gate, its floor over this chat service.
    ptt::PushToTalkHost::setShared(std::make_shared<ptt::EnginePushToTalkHost>(mXmppService.get()));
    ptt::PushToTalkViewController::installAsGate();
    call::PresentationHost::setShared(std::make_shared<call::EnginePresentationHost>());
    call::DropboxHost::setShared(std::make_shared<call::EngineDropboxHost>());
    CallEventRouter::Hooks hooks;
    hooks.isRegistered = [] { return NgnEngine::getInstance()->getSipService()->isRegistered(); };
    hooks.callArriving = [this, alive = std::weak_ptr<int>(mAlive)] {
        if (alive.expired() || !mChatRouter) return;
        auto chat = mChatRouter->chatScreen();
        // Under a recorder presented over the window the Messages tab's chat is not on screen.
        if (auto list = mChatsList.lock(); !chat && list && list->navigationController())
            if (auto* top = list->navigationController()->topViewController())
                chat = std::dynamic_pointer_cast<chat::ChatViewController>(top->shared_from_this());
        if (!chat || !chat->isViewLoaded()) return;
        // A note held ends before the call's screen shows, asked about once the chat is in front.
        chat->media().interruptRecording();
        // The picture or video recorder over the chat (presented over the window) gives way to the call.
        auto* nav = chat->navigationController();
        if (mTabBarController && nav && nav->topViewController() == chat.get() &&
            mTabBarController->selectedViewController() == nav)
            if (auto* shown = mTabBarController->presentedViewController())
                shown->dismissViewController(false);
    };
    hooks.shouldAutoAccept = [](long sessionId) {
        auto session = engine::NgnAVSession::getSessionWithId(sessionId);
        return session && NgnEngine::getInstance()->shouldAutoAcceptCallForCallId(session->getCallId());
    };
    // A call that starts (incoming or going out) closes the meeting pop-up and stops its tone.
    hooks.dismissMeetingPopUp = [this, alive = std::weak_ptr<int>(mAlive)] {
        if (!alive.expired()) DismissPopUpMCU();
    };
    // The meeting tab: "Meetings", the fourth tab.
    hooks.meetingBadge = [this] { return tabBadge(ui::localized("Meetings")); };
    hooks.setMeetingBadge = [this](const std::string& badge) {
        setTabBadge(ui::localized("Meetings"), badge);
    };
    hooks.playMessageTone = [] { NgnEngine::getInstance()->getSoundService()->playMessageTone(); };
    // The Meetings tab's list: reloaded now when its tab shows, else when it next appears.
    std::weak_ptr<int> alive = mAlive;
    hooks.setMeetingListNeedsRefresh = [this, alive] {
        if (!alive.expired() && mMeetingRooms) mMeetingRooms->setNeedRefresh(true);
    };
    hooks.isMeetingListShown = [this, alive] {
        return !alive.expired() && mMeetingRooms && mMeetingRooms->isViewLoaded() && mTabBarController &&
               mTabBarController->selectedIndex() == 3;
    };
    hooks.reloadMeetingList = [this, alive] {
        if (!alive.expired() && mMeetingRooms) mMeetingRooms->startTheBackgroundJob();
    };
    hooks.notifyDesktop = [notifier, this, alive = std::weak_ptr<int>(mAlive)](
                              const std::string& body, std::function<void()> onActivate) {
        const auto unopened = ui::Application::sharedApplication().unopenedLocalNotifications();
        const int id = unopened.empty() ? 0 : unopened.back().id;
        return notifier->notify("zavrel", body, [onActivate, this, alive, id] {
            if (alive.expired()) return;
            DesktopNotifier::raiseApplicationWindows();
            auto& app = ui::Application::sharedApplication();
            // Opened: its badge goes down with it.
            app.openLocalNotification(id);
            app.setApplicationState(ui::ApplicationState::Active);
            onActivate();
        });
    };
    hooks.withdrawDesktop = [notifier](unsigned id) { notifier->close(id); };
    noteHooks("CallEventRouter", hooks.hooks());
    mCallRouter = std::make_unique<CallEventRouter>(std::move(hooks));
    call::MeetingControls::setContactPickerFactory(makeInvitePicker);
}

} // namespace zavrel::screens

namespace zavrel::screens {

bool iZavrelAppDelegate::joinPushToTalk(const std::string& room) {
    if (!joinPushToTalkRoom(room, mXmppService.get())) return false;
    // The room's chat lies under the push-to-talk screen, as when the session starts from it: once
    // the screen is hidden, the chat's push-to-talk bar brings it back.
    if (room.empty()) return true;
    selectTabMessages();
    showChatWindow(messaging::XMPPService::makeValidMUCUri(room), true);
    return true;
}

std::shared_ptr<ptt::PushToTalkViewController> iZavrelAppDelegate::pushToTalkViewController() const {
    return ptt::PushToTalkViewController::shared();
}

} // namespace zavrel::screens
