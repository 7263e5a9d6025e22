// Chats in the window: the chats list and the chat screen over the engine and the chat service, and
// the router of incoming messages, room notices, history changes and typing notices.
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactLookup.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/XMPPRoomRecords.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/EngineChatsHost.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/chat/XmppChatStates.h"
#include "screens/shell/ChatEventRouter.h"
#include "screens/shell/DesktopNotifier.h"
#include "screens/shell/iZavrelAppDelegate.h"

namespace zavrel::screens {

namespace {

// The chat screen takes its host by reference: this one owns it, so that it lives as long as the screen.
struct ChatHostOwner {
    std::unique_ptr<chat::EngineChatHost> chatHost;
};
// The order of the bases matters: ChatHostOwner is constructed first and destroyed last, so the
// host exists whenever the chat screen holds its reference. As an ordinary member it would be
// initialised after the screen base, which would then be given an unset pointer.
class OwningChatViewController : private ChatHostOwner, public chat::ChatViewController {
public:
    // After the move the parameter is empty, so the reference is taken from the base's chatHost
    // and not from `host`.
    explicit OwningChatViewController(std::unique_ptr<chat::EngineChatHost> host)
        : ChatHostOwner{std::move(host)}, chat::ChatViewController(*chatHost) {}
};

// None when the engine knows no such contact. A contact without a main number keeps the id it was
// looked up by: "1001" stays "1001".
std::optional<chat::ChatContact> contactOf(const std::string& id) {
    const auto contact = engine::ngnLookupContactByPhoneNumber(id);
    if (!contact) return std::nullopt;
    const auto main = contact->getMainPhoneNumber();
    return chat::ChatContact{contact->displayName(), main ? main->number() : id};
}

// Read from the configuration at each call, so a changed identity is seen without rebuilding the
// screens. It also serves as the display name.
std::string ownId() {
    return engine::NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("IDENTITY_IMPI");
}

} // namespace

// Null before the tab bar is set or when no tab has the title, so callers must check. A badge set
// while makeMessagesView runs on the first pass finds null here and is dropped.
ui::TabBarItem* iZavrelAppDelegate::messagesTabItem() const {
    if (!mTabBarController) return nullptr;
    for (auto& vc : mTabBarController->viewControllers())
        if (vc->tabBarItem().title() == ui::localized("Messages")) return &vc->tabBarItem();
    return nullptr;
}

// Builds the chats list and, through the openChat hook, a fresh host and screen for each chat
// opened from it.
std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeMessagesView() {
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    chat::EngineChatsHost::Hooks hooks;
    hooks.contact = contactOf;
    hooks.ownDisplayName = [] { return ownId(); };
    hooks.roomSubject = [this](const std::string& room) {
        const std::string subject = mXmppService ? mXmppService->getRoomSubject(room) : std::string();
        // A room without a subject is listed by its id, as is every room when there is no chat
        // service. The chat screen's own hook below returns the empty subject instead.
        return subject.empty() ? room : subject;
    };
    hooks.setTabBadge = [this](const std::string& badge) {
        if (auto* item = messagesTabItem()) item->setBadgeValue(badge);
    };
    hooks.openChat = [this, history, alive = std::weak_ptr<int>(mAlive)](const std::string& party,
                                                                         const std::string& search) {
        // The list is held weakly and locked for the length of the call, as this hook belongs to
        // the host behind that same list. Without a navigation controller there is nowhere to
        // push, and no screen is built.
        auto list = mChatsList.lock();
        if (alive.expired() || !list || !list->navigationController()) return;
        chat::EngineChatHost::Hooks chatHooks;
        chatHooks.contact = contactOf;
        chatHooks.ownId = ownId;
        chatHooks.ownDisplayName = ownId;
        chatHooks.roomSubject = [this](const std::string& room) {
            return mXmppService ? mXmppService->getRoomSubject(room) : std::string();
        };
        chatHooks.roomParticipants = [](const std::string& room) {
            return int(messaging::XMPPRoomRecords::getRoomParticipantsCount(room));
        };
        // Typing notices and "displayed" receipts need the chat service.
        if (mXmppService) chat::useChatService(chatHooks, *mXmppService);
        // The hooks are moved away here, so whatever has to be added to them, such as the chat
        // service's part, must be added before this line.
        auto host = std::make_unique<chat::EngineChatHost>(
            history, messaging::iZavrelMessageManager::sharedInstance(), std::move(chatHooks));
        // Host and screen are each told the party, and both must get the same one.
        host->setParty(party);
        auto screen = std::make_shared<OwningChatViewController>(std::move(host));
        screen->setRemoteParty(party);
        screen->setStrSearch(search);
        // The router learns of the screen before it is pushed, so its `where` hook can already
        // take this chat into account. The check is needed because the router is created only
        // after the tabs.
        if (mChatRouter) mChatRouter->setChatScreen(screen);
        list->navigationController()->pushViewController(screen, true);
    };
    // MessagesViewController takes this host by reference, so the delegate keeps it in a member; a
    // local would be gone when this method returns.
    mChatsHost = std::make_shared<chat::EngineChatsHost>(history, std::move(hooks));
    auto list = std::make_shared<chat::MessagesViewController>(*mChatsHost);
    mChatsList = list;
    return list;
}

// Creates the router that receives message, history and typing events, then subscribes it. Expects
// makeMessagesView to have run, since mChatsList is empty before that.
void iZavrelAppDelegate::startChatRouting() {
    using engine::NgnEngine;
    auto notifier = std::make_shared<DesktopNotifier>();
    ChatEventRouter::Hooks hooks;
    hooks.history = NgnEngine::getInstance()->getHistoryService();
    // Worked out afresh at each call, from the list and chat screen of that moment. The locked
    // pointers last until whereInWindow returns, so the raw pointers passed to it stay valid
    // throughout.
    hooks.where = [this] {
        return whereInWindow(mChatsList.lock().get(),
                             mChatRouter ? mChatRouter->chatScreen().get() : nullptr);
    };
    hooks.contactName = [](const std::string& id) {
        const auto contact = contactOf(id);
        return contact ? contact->displayName : std::string();
    };
    hooks.playMessageTone = [] {
        auto sound = NgnEngine::getInstance()->getSoundService();
        sound->setSpeakerEnabled(true);
        sound->playMessageTone();
    };
    hooks.setChatsBadge = [this](const std::string& badge) {
        if (auto* item = messagesTabItem()) item->setBadgeValue(badge);
    };
    // While minimised the notification shows on the desktop; choosing it brings the window back.
    hooks.notified = [this, notifier, alive = std::weak_ptr<int>(mAlive)](const std::string& body,
                                                                          const std::string&) {
        if (ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Active) return;
        notifier->notify("zavrel", body, [this, alive] {
            if (alive.expired()) return;
            DesktopNotifier::raiseApplicationWindows();
            // Marks the application active again, so the check at the top of this hook stops
            // sending further messages to the desktop.
            ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
            selectTabMessages();
        });
    };
    // Must exist before the observers below are added: their handlers use mChatRouter without
    // checking it.
    mChatRouter = std::make_unique<ChatEventRouter>(std::move(hooks));
    mChatRouter->setChatsList(mChatsList);

    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<int> alive = mAlive;
    center.addObserver(this, engine::kNgnMessagingEventArgs_Name,
                       [this, alive](const foundation::Notification& n) {
                           if (auto e = n.objectAs<engine::NgnMessagingEventArgs>(); e && !alive.expired())
                               mChatRouter->onMessagingEvent(*e);
                       });
    center.addObserver(this, engine::kNgnHistoryEventArgs_Name,
                       [this, alive](const foundation::Notification& n) {
                           if (auto e = n.objectAs<engine::NgnHistoryEventArgs>(); e && !alive.expired())
                               mChatRouter->onHistoryEvent(e->eventType(), e->eventId(), e->mediaType());
                       });
    center.addObserver(this, messaging::kChatStateChanged, [this, alive](const foundation::Notification& n) {
        if (auto m = n.objectAs<messaging::XMPPStanza>(); m && !alive.expired()) mChatRouter->onChatState(*m);
    });
    // The handlers below use mXmppService unchecked and rely on this return; anything added after
    // it may assume the service exists.
    if (!mXmppService) return;
    // The chat service's messages go to the message manager, its room notices into the rooms.
    center.addObserver(this, messaging::kGROUP_MESSAGE_IMCOMMING, [alive](const foundation::Notification& n) {
        if (auto m = n.objectAs<messaging::XMPPStanza>(); m && !alive.expired())
            messaging::iZavrelMessageManager::sharedInstance().xmppChatMessageIncoming(m);
    });
    // Adds one observer per kind of notice. Only the pointer to `text` is captured, so it must be
    // a string literal or live as long; it is translated when the notice is posted.
    auto notice = [this, alive](const char* name, const char* text, bool pttEnded) {
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, name, [this, alive, text, pttEnded](const foundation::Notification& n) {
                auto room = n.objectAs<messaging::XMPPText>();
                if (!room || alive.expired()) return;
                // An end-of-session presence counts only once the room's flag is off: with the
                // flag still true nothing is posted, with false the room gets "Push to talk
                // session ended." For a kick, pttEnded is false and the flag is not consulted.
                if (pttEnded && mXmppService->getRoomPTTFlag(room->text)) return;
                mChatRouter->postSystemNotice(room->text, ui::localized(text));
            });
    };
    notice(messaging::kReceiveKickedPresence, "You have been kicked from this room.", false);
    notice(messaging::kReceivePTTPresence, "Push to talk session ended.", true);
}

} // namespace zavrel::screens
