// Chats in the window: the chats list and the chat screen over the engine and the chat service, and
// the router of incoming messages, room notices, history changes and typing notices.
#include "kit/base/tsk_debug.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactLookup.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/XMPPRoom.h"
#include "messaging/XMPPRoomRecords.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/call/CallHost.h"
#include "screens/call/CallInvitations.h"
#include "screens/call/CallPageController.h"
#include "screens/call/CallSharingScreen.h"
#include "screens/call/CallViewController.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/call/ChatPage.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EnginePresentationHost.h"
#include "screens/chat/ChatEventRouter.h"
#include "screens/chat/ChatInvitation.h"
#include "screens/chat/ChatMessageActions.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatRooms.h"
#include "screens/chat/ChatRow.h"
#include "screens/chat/ChatShareActions.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/EngineChatsHost.h"
#include "screens/chat/EngineGroupChatHost.h"
#include "screens/chat/EngineScheduleHost.h"
#include "screens/chat/ManageScheduleViewController.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/chat/XmppChatStates.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/BuddySelection.h"
#include "screens/contacts/EngineContactsHost.h"
#include "screens/contacts/TableDelegate.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "screens/shell/DesktopNotifier.h"
#include "screens/shell/MyProfileController.h"
#include "screens/wiring/CallChatPage.h"
#include "screens/wiring/ChatBubbleActions.h"
#include "screens/wiring/ChatCallActions.h"
#include "screens/wiring/ChatContactScreens.h"
#include "screens/wiring/ChatPushToTalk.h"
#include "screens/wiring/SharingScreens.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::screens {

namespace {

// The chat screen takes its host by reference: this one owns it, so that it lives as long as the screen.
struct ChatHostOwner {
    std::unique_ptr<chat::EngineChatHost> chatHost;
    std::unique_ptr<chat::EngineGroupChatHost> groupHost;
    std::unique_ptr<ChatBubbleActions> bubbleActions = ChatBubbleActions::engineActions();
    std::unique_ptr<ChatMessageActions> messageActions;
    std::unique_ptr<ChatCallActions> callActions{};
    std::unique_ptr<ChatShareActions> shareActions =
        std::make_unique<ChatShareActions>(engine::NgnEngine::getInstance()->getHistoryService());
};
// The chat screen on show is the push-to-talk screen's delegate: hiding that screen or ending its
// session retitles this chat's push-to-talk bar and gives the send button its mode back.
class OwningChatViewController : private ChatHostOwner,
                                 public chat::ChatViewController,
                                 public ptt::PushToTalk {
public:
    OwningChatViewController(std::unique_ptr<chat::EngineChatHost> host,
                             std::unique_ptr<chat::EngineGroupChatHost> group,
                             std::unique_ptr<ChatMessageActions> actions)
        : ChatHostOwner{std::move(host), std::move(group), ChatBubbleActions::engineActions(),
                        std::move(actions)},
          chat::ChatViewController(*chatHost) {
        setGroupChatHost(groupHost.get());
        setBubbleActions(bubbleActions.get());
        setMessageActions(messageActions.get());
        // The contact screens open on this screen's navigation; the screen owns the actions.
        ChatCallActions::Hooks calls;
        // The details' Message and calls through the delegate of the moment they are shown.
        setChatContactScreens(calls, *this, engineContactLookup(), [](contacts::EngineContactsHost& h) {
            if (auto* delegate = iZavrelAppDelegate::sharedInstance()) delegate->setContactActions(h);
        });
        if (auto* delegate = iZavrelAppDelegate::sharedInstance())
            delegate->noteHooks("ChatCallActions (a chat)", calls.hooks());
        callActions = std::make_unique<ChatCallActions>(std::move(calls));
        setCallActions(callActions.get());
        shareActions = std::make_unique<ChatShareActions>(
            engine::NgnEngine::getInstance()->getHistoryService(),
            wiring::chatSocial([this] { return static_cast<ui::ViewController*>(this); }));
        setShareHost(shareActions.get());
    }

    void viewWillAppear(bool animated) override {
        chat::ChatViewController::viewWillAppear(animated);
        ptt::PushToTalkViewController::shared()->setDelegate(this);
    }
    void setTextforTip(const std::string& text) override {
        // Another room's bar, or a one-to-one chat, is not about that session.
        const auto screen = ptt::PushToTalkViewController::shared();
        if (room() && isGroupChat() &&
            messaging::XMPPService::getUserFromUri(remoteParty()) == screen->strRoomPTT())
            room()->setTextforTip(text);
    }
    void setRecordMode(bool) override { chat::ChatViewController::setRecordMode(); }
};

// The buddy list in multi-select for adding people to a room: Done hands over the chosen.
class RoomPicker : public contacts::TableDelegate {
public:
    RoomPicker(std::weak_ptr<ui::ViewController> over,
               std::function<void(const std::vector<chat::RoomContact>&)> chosen)
        : over_(std::move(over)), chosen_(std::move(chosen)) {}
    void shouldContinueWithMultiContact(const std::vector<contacts::ChosenEntry>& entries) override {
        std::vector<chat::RoomContact> people;
        for (const auto& e : entries) {
            if (e.xtarnId.empty()) continue;
            chat::RoomContact c;
            c.xtarnId = e.xtarnId;
            c.displayName = e.person.displayName;
            c.firstName = e.person.firstName;
            c.lastName = e.person.lastName;
            c.known = !e.typedId;
            people.push_back(std::move(c));
        }
        auto chosen = chosen_;
        dismissContactView();
        if (chosen) chosen(people);
    }
    void dismissContactView() override {
        if (auto over = over_.lock()) over->dismissViewController(true);
    }

private:
    std::weak_ptr<ui::ViewController> over_;
    std::function<void(const std::vector<chat::RoomContact>&)> chosen_;
};

// Presents the buddy list in multi-select with Done over a screen; the picker holds its delegate
// weakly, so the latest one is kept in `kept`.
void presentMultiPicker(ui::ViewController& over, const std::vector<std::string>& invited,
                        std::function<void(const std::vector<chat::RoomContact>&)> chosen,
                        const std::shared_ptr<std::shared_ptr<RoomPicker>>& kept) {
    auto screen = over.shared_from_this();
    auto delegate = std::make_shared<RoomPicker>(screen, std::move(chosen));
    *kept = delegate;
    auto picker =
        std::make_shared<contacts::BuddyListContact>(std::make_shared<contacts::EngineContactsHost>());
    picker->setDelegate(delegate.get());
    picker->setIsShowBackBtn(true);
    picker->setIsShowDoneBtn(true);
    picker->setIsAddGroupParticipant(!invited.empty());
    picker->setListInvited(invited);
    screen->presentViewController(picker, false, [picker] {
        picker->setIsSingle(true);
        picker->option(); // multi-select with Done
    });
}

// The screen on top of the window the user works in (a call's page during a call): pickers go over it.
ui::ViewController* topOfKeyWindow() {
    ui::Window* window = ui::Window::keyWindow();
    ui::ViewController* top = window ? window->rootViewController().get() : nullptr;
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

// The scheduled messages list owns its host the same way.
struct ScheduleHostOwner {
    std::unique_ptr<chat::EngineScheduleHost> scheduleHost;
};
class OwningManageScheduleViewController : private ScheduleHostOwner,
                                           public chat::ManageScheduleViewController {
public:
    explicit OwningManageScheduleViewController(std::unique_ptr<chat::EngineScheduleHost> host)
        : ScheduleHostOwner{std::move(host)}, chat::ManageScheduleViewController(*scheduleHost) {}
};

// The forward screen owns its host the same way.
struct ChatsHostOwner {
    std::unique_ptr<chat::EngineChatsHost> chatsHost;
};
class OwningMessagesViewController : private ChatsHostOwner, public chat::MessagesViewController {
public:
    explicit OwningMessagesViewController(std::unique_ptr<chat::EngineChatsHost> host)
        : ChatsHostOwner{std::move(host)}, chat::MessagesViewController(*chatsHost) {}
};

std::optional<chat::ChatContact> contactOf(const std::string& id) {
    const auto contact = engine::ngnLookupContactByPhoneNumber(id);
    if (!contact) return std::nullopt;
    const auto main = contact->getMainPhoneNumber();
    return chat::ChatContact{contact->displayName(), main ? main->number() : id,
                             contact->getLocalAvatarFile()};
}

std::string ownId() {
    return engine::NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("IDENTITY_IMPI");
}

std::string ownDisplayName() {
    return engine::NgnEngine::getInstance()->getConfigurationService()->getStringWithKey(
        "IDENTITY_DISPLAY_NAME");
}

// The buddy list as a one-contact picker for the chats list: Compose opens a chat with the contact's
// main number.
class ComposePicker : public contacts::TableDelegate {
public:
    ComposePicker(std::weak_ptr<chat::MessagesViewController> list, std::weak_ptr<int> alive)
        : list_(std::move(list)), alive_(std::move(alive)) {}
    void shouldContinueAfterClickContact(const contacts::Person& person) override {
        auto list = list_.lock();
        if (!list || alive_.expired()) return;
        list->dismissViewController(true);
        list->contactPicked(person.mainNumber);
    }
    void dismissContactView() override {
        if (auto list = list_.lock()) list->dismissViewController(true);
    }

private:
    std::weak_ptr<chat::MessagesViewController> list_;
    std::weak_ptr<int> alive_;
};

// The buddy list as the forward screen's "New Chat": people chosen with Done. One person gets the held
// message; several get a new room, which the held message goes into once this user has joined it.
class ForwardPicker : public contacts::TableDelegate {
public:
    ForwardPicker(std::weak_ptr<chat::MessagesViewController> screen, std::weak_ptr<int> alive,
                  std::function<void(const std::vector<RoomInvitee>&)> createRoom)
        : screen_(std::move(screen)), alive_(std::move(alive)), createRoom_(std::move(createRoom)) {}
    void shouldContinueWithMultiContact(const std::vector<contacts::ChosenEntry>& chosen) override {
        auto screen = screen_.lock();
        if (!screen || alive_.expired()) return;
        screen->dismissViewController(false); // the picker
        if (chosen.size() == 1) {
            screen->contactPicked(chosen[0].xtarnId); // forwarded, and the screen goes, or it says it failed
            return;
        }
        std::vector<RoomInvitee> invitees;
        for (const auto& c : chosen)
            if (!c.xtarnId.empty())
                invitees.push_back({c.xtarnId, c.typedId || c.person.displayName.empty()
                                                   ? c.xtarnId
                                                   : c.person.displayName});
        if (invitees.empty()) return;
        createRoom_(invitees);
        screen->dismissViewController(true);
    }
    void dismissContactView() override {
        if (auto screen = screen_.lock()) screen->dismissViewController(true);
    }

private:
    std::weak_ptr<chat::MessagesViewController> screen_;
    std::weak_ptr<int> alive_;
    std::function<void(const std::vector<RoomInvitee>&)> createRoom_;
};

// The buddy list as the media viewers' contact picker: one tap picks the person, the picker slides
// away and then the viewer hears the choice (and forwards).
class MediaForwardPicker : public contacts::TableDelegate {
public:
    using Done = std::function<void(const std::string& party, const std::string& name)>;
    MediaForwardPicker(std::weak_ptr<ui::ViewController> picker, Done done)
        : picker_(std::move(picker)), done_(std::move(done)) {}
    void shouldContinueAfterClickContact(const contacts::Person& person) override {
        auto picker = picker_.lock();
        if (!picker || !done_ || person.xtarnId.empty()) return;
        // Once: a second tap while the picker slides away picks no one else.
        Done done = std::move(done_);
        done_ = nullptr;
        picker->dismissViewController(
            true, [done, party = person.xtarnId, name = person.displayName] { done(party, name); });
    }
    void dismissContactView() override {
        if (auto picker = picker_.lock()) picker->dismissViewController(true);
    }

private:
    std::weak_ptr<ui::ViewController> picker_;
    Done done_;
};

// Presents the one-contact picker over whatever is on top of the window (the viewer that asks).
void presentMediaForwardPicker(ui::ViewController& root, MediaForwardPicker::Done done,
                               const std::shared_ptr<std::shared_ptr<MediaForwardPicker>>& kept) {
    ui::ViewController* top = &root;
    while (top->presentedViewController())
        top = top->presentedViewController();
    auto picker =
        std::make_shared<contacts::BuddyListContact>(std::make_shared<contacts::EngineContactsHost>());
    auto delegate = std::make_shared<MediaForwardPicker>(picker, std::move(done));
    // The picker holds its delegate weakly.
    *kept = delegate;
    picker->setDelegate(delegate.get());
    picker->setIsShowBackBtn(true);
    picker->setIsShowDoneBtn(false);
    contacts::BuddyListContact* raw = picker.get();
    // Not single, then the toggle: it ends in single choice, a tap picks.
    top->presentViewController(picker, false, [raw] {
        raw->setIsSingle(false);
        raw->option();
    });
}

// Presents the picker over the list: one tap picks one contact, or (several) people are chosen with Done.
void presentPicker(chat::MessagesViewController& list, contacts::TableDelegate* delegate,
                   bool several = false) {
    auto picker =
        std::make_shared<contacts::BuddyListContact>(std::make_shared<contacts::EngineContactsHost>());
    picker->setDelegate(delegate);
    // Both roads here (Compose, the forward screen's row) start a new chat.
    picker->setPickerTitle(ui::localized("New Chat"));
    picker->setIsShowBackBtn(true);
    picker->setIsShowDoneBtn(several);
    // Done is made with the view, for a picker not in single choice then.
    picker->setIsSingle(!several);
    // The mode is a toggle: it ends in single choice, or from single choice in multi-select.
    contacts::BuddyListContact* raw = picker.get();
    list.presentViewController(picker, false, [raw, several] {
        raw->setIsSingle(several);
        raw->option();
    });
}

bool callIsActive() {
    auto* host = call::CallHost::shared();
    return host && host->hasActiveCall();
}

// An invitation sent from a call ("server,port,group,password[,host]"): the page of that meeting when
// this user is in it, else the shared screen on its own over the tabs, joined to the invitation's group.
void openInvitation(ui::ViewController* tabs, call::SharingKind kind, const std::string& text,
                    const std::string& meetingId) {
    const bool board = kind == call::SharingKind::Whiteboard;
    if (!meetingId.empty()) {
        if (auto page = call::ConferencePageViewManager::conferencePageViewByMeetingId(meetingId)) {
            if (board)
                page->showWhiteboardView(true, false);
            else
                page->showDocumentFileManagerView(true, false);
            return;
        }
    }
    // Read as the bubble's Join reads it: one parser for every invitation.
    const auto invitation = chat::whiteboardInvitation(text);
    if (!invitation) {
        TSK_DEBUG_WARN("iZavrelAppDelegate///: %s invitation \"%s\" refused",
                       board ? "whiteboard" : "document", text.c_str());
        return;
    }
    const call::WhiteboardGroup group{invitation->server, invitation->port, invitation->group,
                                      invitation->groupPass,
                                      board ? invitation->externalHost : std::string()};
    if (!tabs) return;
    ui::ViewController* presenter = tabs->presentedViewController() ? tabs->presentedViewController() : tabs;
    // A call's page lies in a window above the tabs, where a board opened over the tabs turned the
    // window landscape out of sight: during the call the invitation shows the call's own board, released
    // with the call.
    if (auto page = call::ConferencePageViewManager::getActiveConferencePageView();
        board && page && page->isOnScreen() && page->callPage()) {
        page->callPage()->showInvitedWhiteboard(group);
        return;
    }
    // One such screen at a time: a second invitation while it shows changes nothing.
    if (auto* shown = dynamic_cast<call::CallSharingScreen*>(presenter); shown && shown->kind() == kind)
        return;
    auto screen = call::CallSharingScreen::make(kind);
    if (!screen) return;
    if (board) {
        screen->isFromCall = screen->isPartner = true;
        if (auto* whiteboard = dynamic_cast<call::CallWhiteboardScreen*>(screen.get()))
            whiteboard->whiteboard().isFromMessage = true;
    }
    screen->setGroup(group);
    presenter->presentViewController(screen, false);
}

} // namespace

std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeMessagesView() {
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    chat::EngineChatsHost::Hooks hooks;
    hooks.contact = contactOf;
    hooks.ownDisplayName = ownDisplayName;
    hooks.roomSubject = [this](const std::string& room) { return getRoomSubject(room); };
    hooks.roomPTTFlag = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& room) {
        return !alive.expired() && mXmppService && mXmppService->getRoomPTTFlag(room);
    };
    hooks.groupChatConnecting = [this, alive = std::weak_ptr<int>(mAlive)] {
        return !alive.expired() && mXmppService && mXmppService->signedIn() && !mXmppService->connected();
    };
    hooks.pushToTalkRunningIn = [](const std::string& party) {
        const auto screen = ptt::PushToTalkViewController::shared();
        return screen->avSession() && !screen->strRoomPTT().empty() &&
               party.find(screen->strRoomPTT()) != std::string::npos;
    };
    hooks.setTabBadge = [this](const std::string& badge) { setTabBadge(ui::localized("Messages"), badge); };
    hooks.openChat = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& party,
                                                                const std::string& search) {
        if (!alive.expired()) showChatWindow(party, true, search);
    };
    hooks.presentBuddyPicker = [this, alive = std::weak_ptr<int>(mAlive)] {
        auto list = mChatsList.lock();
        if (alive.expired() || !list) return;
        if (!mComposePicker) mComposePicker = std::make_shared<ComposePicker>(mChatsList, mAlive);
        presentPicker(*list, dynamic_cast<contacts::TableDelegate*>(mComposePicker.get()));
    };
    noteHooks("EngineChatsHost (Messages tab)", hooks.hooks());
    mChatsHost = std::make_shared<chat::EngineChatsHost>(history, std::move(hooks));
    auto list = std::make_shared<chat::MessagesViewController>(*mChatsHost);
    mChatsList = list;
    return list;
}

void iZavrelAppDelegate::showChatWindow(const std::string& party) {
    if (!party.empty()) showChatWindow(party, true);
}

std::shared_ptr<chat::ChatViewController>
iZavrelAppDelegate::showChatWindow(const std::string& party, bool reload, const std::string& search) {
    selectTabMessages();
    auto list = mChatsList.lock();
    if (!list || !list->navigationController()) return nullptr;
    ui::NavigationController* nav = list->navigationController();
    // The chat on top shows the party; another chat on top goes first. A room sits right over the
    // chats list (the chat it was made out of and its panel go), so its "Messages" leads to the list.
    if (auto* top = dynamic_cast<chat::ChatViewController*>(nav->topViewController());
        top && top->remoteParty() == party)
        return std::dynamic_pointer_cast<chat::ChatViewController>(top->shared_from_this());
    if (chat::isRoomParty(party))
        nav->popToViewController(list.get(), false);
    else if (dynamic_cast<chat::ChatViewController*>(nav->topViewController()))
        nav->popViewController(false);
    auto screen = std::make_shared<OwningChatViewController>(makeChatHost(party), makeGroupChatHost(),
                                                             makeMessageActions());
    screen->setRemoteParty(party);
    screen->setStrSearch(search);
    // The newest chat is the one on show (any other on top went first).
    ptt::PushToTalkViewController::shared()->setDelegate(screen.get());
    // Fed while on screen, by whatever road it comes back into view.
    if (mChatRouter) mChatRouter->follow(*screen);
    nav->pushViewController(screen, reload);
    return screen;
}

std::unique_ptr<chat::EngineChatHost> iZavrelAppDelegate::makeChatHost(const std::string& party) {
    chat::EngineChatHost::Hooks chatHooks;
    chatHooks.contact = contactOf;
    chatHooks.ownId = ownId;
    chatHooks.ownDisplayName = ownDisplayName;
    chatHooks.ownAvatar = [] {
        const auto me = engine::NgnEngine::getInstance()->myContact();
        return me ? me->getLocalAvatarFile() : std::string();
    };
    // A call's chat page may outlive this delegate.
    chatHooks.roomSubject = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& room) {
        return !alive.expired() && mXmppService ? mXmppService->getRoomSubject(room) : std::string();
    };
    chatHooks.roomParticipants = [](const std::string& room) {
        return int(messaging::XMPPRoomRecords::getRoomParticipantsCount(room));
    };
    // Typing notices and "displayed" receipts need the chat service.
    // Through the delegate, whose chat service may go before the screen does.
    chatHooks.chatState = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& to,
                                                                     const std::string& state, bool room) {
        if (!alive.expired() && mXmppService) chat::sendChatState(*mXmppService, to, state, room);
    };
    chatHooks.displayed = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& msgId,
                                                                     const std::string& to) {
        if (!alive.expired() && mXmppService && !msgId.empty())
            mXmppService->sendResponseMessage(msgId, to, "displayed");
    };
    // The map's directions open in the desktop's browser.
    chatHooks.openUrl = [](const std::string& url) { ui::Application::sharedApplication().openURL(url); };
    // The picture viewer's and the video player's Forward: the buddy list over the window's top screen.
    auto kept = std::make_shared<std::shared_ptr<MediaForwardPicker>>();
    chatHooks.pickContact = [this, alive = std::weak_ptr<int>(mAlive), kept](MediaForwardPicker::Done done) {
        if (alive.expired()) return;
        ui::Window* window = ui::Window::keyWindow();
        ui::ViewController* root = window && window->rootViewController() ? window->rootViewController().get()
                                                                          : mTabBarController.get();
        if (root) presentMediaForwardPicker(*root, std::move(done), kept);
    };
    noteHooks("EngineChatHost (a chat)", chatHooks.hooks());
    auto host = std::make_unique<chat::EngineChatHost>(engine::NgnEngine::getInstance()->getHistoryService(),
                                                       messaging::iZavrelMessageManager::sharedInstance(),
                                                       std::move(chatHooks));
    host->setParty(party);
    return host;
}

std::unique_ptr<ChatMessageActions> iZavrelAppDelegate::makeMessageActions() {
    ChatMessageActions::Hooks hooks;
    const std::weak_ptr<int> alive = mAlive;
    auto kept = std::make_shared<std::shared_ptr<RoomPicker>>();
    // Over the chat that asks: the Messages tab, or a call's page during the call.
    hooks.pick = [alive, kept](ui::ViewController& over,
                               std::function<void(const std::vector<chat::ForwardTarget>&)> chosen) {
        if (alive.expired()) return;
        presentMultiPicker(
            over, {},
            [chosen](const std::vector<chat::RoomContact>& people) {
                std::vector<chat::ForwardTarget> targets;
                for (const auto& p : people)
                    targets.push_back({p.xtarnId, p.displayName.empty() ? p.xtarnId : p.displayName});
                chosen(targets);
            },
            kept);
    };
    hooks.forward = [](std::shared_ptr<engine::NgnHistorySMSEvent> event, const std::string& id) {
        const auto copy = messaging::iZavrelMessageManager::sharedInstance().forwardMessage(event, id);
        return copy && copy->status() != engine::HistoryEventStatus_Failed;
    };
    hooks.forwardIntoNewRoom = [this, alive](std::shared_ptr<engine::NgnHistorySMSEvent> event,
                                             const std::vector<chat::ForwardTarget>& people) {
        if (alive.expired()) return;
        std::vector<RoomInvitee> invitees;
        for (const auto& p : people)
            invitees.push_back({p.xtarnId, p.displayName});
        setFWSmsEvent(std::move(event));
        createAndShowChatRoom(invitees);
    };
    noteHooks("ChatMessageActions (a chat)", hooks.hooks());
    return std::make_unique<ChatMessageActions>(engine::NgnEngine::getInstance()->getHistoryService(),
                                                std::move(hooks));
}

std::unique_ptr<chat::EngineGroupChatHost> iZavrelAppDelegate::makeGroupChatHost() {
    if (!mXmppService) return nullptr;
    chat::EngineGroupChatHost::Hooks hooks;
    hooks.ownId = ownId;
    hooks.contact = [](const std::string& id) -> std::optional<chat::RoomContact> {
        const auto contact = engine::ngnLookupContactByPhoneNumber(id);
        if (!contact && !id.empty() && id == ownId()) {
            // The user's own entry: the user, named as signed in.
            chat::RoomContact me;
            me.xtarnId = id;
            me.displayName = ownDisplayName().empty() ? id : ownDisplayName();
            return me;
        }
        if (!contact) return std::nullopt;
        chat::RoomContact c;
        c.xtarnId = id;
        c.displayName = contact->displayName();
        return c;
    };
    const std::weak_ptr<int> alive = mAlive;
    hooks.roomInviteUsers = [this, alive](const std::string& room,
                                          const std::vector<chat::RoomContact>& people) {
        if (alive.expired()) return;
        std::vector<RoomInvitee> invitees;
        for (const auto& p : people)
            invitees.push_back({p.xtarnId, p.displayName});
        roomInviteUsers(room, invitees);
    };
    hooks.createAndShowChatRoom = [this, alive](const std::vector<chat::RoomContact>& people) {
        if (alive.expired()) return;
        std::vector<RoomInvitee> invitees;
        for (const auto& p : people)
            invitees.push_back({p.xtarnId, p.displayName});
        createAndShowChatRoom(invitees);
    };
    // The picker holds its delegate weakly: the latest one is kept here.
    auto kept = std::make_shared<std::shared_ptr<RoomPicker>>();
    hooks.pickContacts = [this, alive,
                          kept](const std::vector<std::string>& invited,
                                std::function<void(const std::vector<chat::RoomContact>&)> chosen) {
        auto list = mChatsList.lock();
        if (alive.expired() || !list || !list->navigationController()) return;
        if (auto* top = list->navigationController()->topViewController())
            presentMultiPicker(*top, invited, std::move(chosen), kept);
    };
    // The panel's participant rows and "Contact info": the details over the panel, on the chat's navigation.
    hooks.showContactInfo = [this, alive](const chat::RoomContact& person) {
        auto list = mChatsList.lock();
        if (alive.expired() || !list || !list->navigationController()) return;
        if (auto* top = list->navigationController()->topViewController())
            showContactInfoOver(*top, person.xtarnId, person.displayName, engineContactLookup(),
                                [](contacts::EngineContactsHost& h) {
                                    if (auto* delegate = iZavrelAppDelegate::sharedInstance())
                                        delegate->setContactActions(h);
                                });
    };
    hooks.presence = [](const std::string& id) -> std::optional<int> {
        auto presence = engine::NgnEngine::getInstance()->getPresenceService();
        auto p = presence ? presence->getPresence(id) : nullptr;
        if (!p) return std::nullopt;
        return p->presenceStatus();
    };
    hooks.call = [](const std::string& party, bool video) {
        if (video)
            call::CallViewController::makeAudioVideoCallWithRemoteParty(party);
        else
            call::CallViewController::makeAudioCallWithRemoteParty(party);
    };
    // The room's push-to-talk bar: the push-to-talk screen and its call.
    setEnginePushToTalk(hooks);
    auto& center = foundation::NotificationCenter::defaultCenter();
    noteHooks("EngineGroupChatHost (a room)", hooks.hooks());
    return std::make_unique<chat::EngineGroupChatHost>(*mXmppService, center, std::move(hooks), center);
}

std::string iZavrelAppDelegate::getRoomSubject(const std::string& room) const {
    const std::string subject = mXmppService ? mXmppService->getRoomSubject(room) : std::string();
    return roomTitle(subject, messaging::XMPPRoomRecords::getParticipantsName(room), ownId(),
                     ownDisplayName(), messaging::XMPPRoomRecords::getRoomAdmin(room),
                     [](const std::string& id) {
                         const auto contact = contactOf(id);
                         return contact ? contact->displayName : std::string();
                     });
}

std::string iZavrelAppDelegate::createAndShowChatRoom(const std::vector<RoomInvitee>& invitees) {
    const std::string room = messaging::XMPPService::genRandGroupId(ownId());
    createChatRoom(room, invitees);
    showChatWindow(room, false);
    return room;
}

void iZavrelAppDelegate::createChatRoom(const std::string& room, const std::vector<RoomInvitee>& invitees) {
    if (!mXmppService) return;
    if (!invitees.empty()) {
        const RoomInvitations invitations = roomInvitations(invitees, RoomInvitee{ownId(), ownDisplayName()});
        mXmppService->addWillInviteList(room, invitations.addresses, invitations.names);
    }
    // The invitations go out once the room exists.
    mXmppService->xmppCreateOrJoinRoom(room);
}

void iZavrelAppDelegate::roomInviteUsers(const std::string& room, const std::vector<RoomInvitee>& invitees) {
    if (!mXmppService) return;
    const RoomInvitations invitations = roomInvitations(invitees, std::nullopt);
    mXmppService->addWillInviteList(room, invitations.addresses, invitations.names);
    mXmppService->inviteUsersInWillList(room);
}

std::shared_ptr<chat::MessagesViewController>
iZavrelAppDelegate::presentForwardScreen(std::shared_ptr<engine::NgnHistorySMSEvent> event) {
    ensureTabBar();
    if (!event || !mTabBarController) return nullptr;
    setFWSmsEvent(std::move(event));
    chat::EngineChatsHost::Hooks hooks;
    hooks.contact = contactOf;
    hooks.ownDisplayName = ownDisplayName;
    hooks.roomSubject = [this](const std::string& room) { return getRoomSubject(room); };
    hooks.roomPTTFlag = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& room) {
        return !alive.expired() && mXmppService && mXmppService->getRoomPTTFlag(room);
    };
    hooks.pushToTalkRunningIn = [](const std::string& party) {
        const auto screen = ptt::PushToTalkViewController::shared();
        return screen->avSession() && !screen->strRoomPTT().empty() &&
               party.find(screen->strRoomPTT()) != std::string::npos;
    };
    hooks.forwardTo = [this](const std::string& party) {
        const auto copy =
            messaging::iZavrelMessageManager::sharedInstance().forwardMessage(mFwSmsEvent, party);
        return copy && copy->status() != engine::HistoryEventStatus_Failed;
    };
    hooks.releaseForward = [this] { releaseFWEvent(); };
    // "New Chat": people from the buddy list, forwarded to by their service ids.
    auto screenRef = std::make_shared<std::weak_ptr<chat::MessagesViewController>>();
    auto picker = std::make_shared<std::shared_ptr<ForwardPicker>>();
    hooks.presentBuddyPicker = [screenRef, picker] {
        if (auto screen = screenRef->lock()) presentPicker(*screen, picker->get(), true);
    };
    auto screen = std::make_shared<OwningMessagesViewController>(std::make_unique<chat::EngineChatsHost>(
        engine::NgnEngine::getInstance()->getHistoryService(), std::move(hooks)));
    screen->setForwardMode(true);
    *screenRef = screen;
    *picker = std::make_shared<ForwardPicker>(
        screen, mAlive, [this, alive = std::weak_ptr<int>(mAlive)](const std::vector<RoomInvitee>& invitees) {
            if (!alive.expired()) createAndShowChatRoom(invitees);
        });
    mTabBarController->presentViewController(screen, true);
    return screen;
}

void iZavrelAppDelegate::installCallChatPage() {
    std::weak_ptr<int> alive = mAlive;
    call::ChatPage::setFactory([this, alive]() -> std::shared_ptr<call::ChatPage> {
        if (alive.expired()) return std::make_shared<call::ChatPageStandIn>();
        CallChatPage::Hosts hosts;
        hosts.bubbles = ChatBubbleActions::engineActions();
        hosts.messages = makeMessageActions();
        // The tweet composer shows over the window's top screen (the call's page).
        hosts.share = std::make_unique<ChatShareActions>(
            engine::NgnEngine::getInstance()->getHistoryService(), wiring::chatSocial(topOfKeyWindow));
        hosts.room = makeGroupChatHost();
        auto page = std::make_shared<CallChatPage>(makeChatHost({}), std::move(hosts));
        // In view, the page's chat is fed with the party's messages.
        if (mChatRouter) mChatRouter->follow(*page->chatScreen());
        return page;
    });
}

void iZavrelAppDelegate::startChatRouting() {
    using engine::NgnEngine;
    auto notifier = std::make_shared<DesktopNotifier>();
    ChatEventRouter::Hooks hooks;
    hooks.history = NgnEngine::getInstance()->getHistoryService();
    hooks.where = [this] {
        auto screen = mChatRouter ? mChatRouter->chatScreen() : nullptr;
        ChatWhere where = whereInWindow(mChatsList.lock().get(), screen.get());
        // A push-to-talk session is a call too: no tone goes into it either.
        where.callActive = callIsActive();
        where.pushToTalkShown = ptt::PushToTalkViewController::isSharedOnScreen();
        where.recordingAudio = screen && screen->isViewLoaded() && screen->media().isAudioRecording();
        return where;
    };
    hooks.contactName = [](const std::string& id) {
        const auto contact = contactOf(id);
        return contact ? contact->displayName : std::string();
    };
    // Read receipts go over the chat service, as a chat screen's do.
    hooks.displayed = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& msgId,
                                                                 const std::string& party) {
        if (!alive.expired() && mXmppService && !msgId.empty())
            mXmppService->sendResponseMessage(msgId, party, "displayed");
    };
    hooks.playMessageTone = [] {
        auto sound = NgnEngine::getInstance()->getSoundService();
        // A running call keeps the audio route its user chose.
        if (!callIsActive()) sound->setSpeakerEnabled(true);
        sound->playMessageTone();
    };
    // Over the push-to-talk screen a banner; in a call the call page's tip, or nothing without a page.
    hooks.otherBanner = [](BannerPlace place, const std::string& title, const std::string& subtitle) {
        if (place == BannerPlace::PushToTalk) {
            ui::Banner::show(title, subtitle);
            return;
        }
        if (auto page = call::ConferencePageViewManager::getActiveConferencePageView())
            page->showMessageTipWhenNeeded(title, subtitle);
    };
    std::weak_ptr<int> alive = mAlive;
    hooks.openWhiteboard = [this, alive](const std::string& text, const std::string& meetingId) {
        if (!alive.expired())
            openInvitation(tabBarController(), call::SharingKind::Whiteboard, text, meetingId);
    };
    hooks.openDocument = [this, alive](const std::string& text, const std::string& meetingId) {
        if (!alive.expired())
            openInvitation(tabBarController(), call::SharingKind::Documents, text, meetingId);
    };
    hooks.setChatsBadge = [this](const std::string& badge) { setTabBadge(ui::localized("Messages"), badge); };
    // While minimised the notification shows on the desktop; choosing it brings the window back. Its
    // title names a known sender as the call's notification names a caller; the text keeps the party.
    hooks.notified = [this, notifier, alive = std::weak_ptr<int>(mAlive)](
                         const std::string& body, const std::string& party, const std::string& senderName) {
        auto& app = ui::Application::sharedApplication();
        if (app.applicationState() == ui::ApplicationState::Active) return;
        // The one just presented: it reaches the delegate when the person opens it.
        const auto unopened = app.unopenedLocalNotifications();
        const int id = unopened.empty() ? 0 : unopened.back().id;
        notifier->notify(senderName.empty() ? "zavrel" : senderName, body, [this, alive, party, id] {
            if (alive.expired()) return;
            DesktopNotifier::raiseApplicationWindows();
            auto& app = ui::Application::sharedApplication();
            // Opened from the background: the handler sees the window coming forward, not yet active.
            if (app.applicationState() == ui::ApplicationState::Background)
                app.setApplicationState(ui::ApplicationState::Inactive);
            const bool handled = app.openLocalNotification(id) && !party.empty();
            app.setApplicationState(ui::ApplicationState::Active);
            if (party.empty())
                selectTabMessages();
            else if (!handled)
                showChatWindow(party, false);
        });
    };
    // No screen opens the presentation viewer: a "DL" message does, over the call's page.
    hooks.presentation = [](const std::string& party, const std::string& body,
                            const std::string& contentType) {
        return call::presentPresentationMessage(party, body, contentType);
    };
    noteHooks("ChatEventRouter", hooks.hooks());
    mChatRouter = std::make_unique<ChatEventRouter>(std::move(hooks));
    mChatRouter->setChatsList(mChatsList);
    installCallChatPage();

    auto& center = foundation::NotificationCenter::defaultCenter();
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
    // A room left from its chat screen: the list drops that room's conversation.
    center.addObserver(this, "kLeaveGroupChat", [this, alive](const foundation::Notification& n) {
        auto room = n.objectAs<messaging::XMPPText>();
        if (auto list = mChatsList.lock(); room && list && !alive.expired())
            list->deleteGroupChat(room->text);
    });
    center.addObserver(this, messaging::kChatStateChanged, [this, alive](const foundation::Notification& n) {
        if (auto m = n.objectAs<messaging::XMPPStanza>(); m && !alive.expired()) mChatRouter->onChatState(*m);
    });
    if (!mXmppService) return;
    // The profile's "Scheduled Messages": the list the chat service keeps.
    MyProfileController::makeScheduleScreen() = [this, alive]() -> std::shared_ptr<ui::ViewController> {
        if (alive.expired() || !mXmppService) return nullptr;
        auto contacts = [](const std::string& party) -> std::optional<chat::ScheduleReceiver> {
            const auto contact = engine::ngnLookupContactByPhoneNumber(party);
            if (!contact) return std::nullopt;
            return chat::ScheduleReceiver{contact->displayName(), contact->getLocalAvatarFile()};
        };
        return std::make_shared<OwningManageScheduleViewController>(
            std::make_unique<chat::EngineScheduleHost>(
                *mXmppService, foundation::NotificationCenter::defaultCenter(), contacts));
    };
    // The chat service's messages go to the message manager, its room notices into the rooms.
    center.addObserver(this, messaging::kGROUP_MESSAGE_IMCOMMING, [alive](const foundation::Notification& n) {
        if (auto m = n.objectAs<messaging::XMPPStanza>(); m && !alive.expired())
            messaging::iZavrelMessageManager::sharedInstance().xmppChatMessageIncoming(m);
    });
    auto notice = [this, alive](const char* name, const char* text, bool pttEnded) {
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, name, [this, alive, text, pttEnded](const foundation::Notification& n) {
                auto room = n.objectAs<messaging::XMPPText>();
                if (!room || alive.expired()) return;
                if (pttEnded && mXmppService->getRoomPTTFlag(room->text)) return;
                mChatRouter->postSystemNotice(room->text, ui::localized(text));
            });
    };
    // A room this user made: "You created this group" in it, and the list shows the room.
    center.addObserver(
        this, messaging::kXMPP_ROOM_DID_NEW_JOIN, [this, alive](const foundation::Notification& n) {
            auto room = n.objectAs<messaging::XMPPRoom>();
            if (!room || alive.expired() || room->roomJID().empty()) return;
            if (!messaging::XMPPRoomRecords::isRoomCreatedByMe(room->roomJID(), ownId())) return;
            if (mFwSmsEvent) {
                // The room made for a forward to several people: the held message goes into it.
                messaging::iZavrelMessageManager::sharedInstance().forwardMessage(mFwSmsEvent,
                                                                                  room->roomJID());
                releaseFWEvent();
            } else if (room->roomJID().find('_') != std::string::npos) {
                mChatRouter->postSystemNotice(room->roomJID(), ui::localized("You created this group"));
            }
            if (auto list = mChatsList.lock(); list && list->isViewLoaded()) list->refreshData();
        });
    // The connection's state shows as the chats list's "Connecting..." bar; a room's members changed.
    center.addObserver(
        this, messaging::kGROUP_CHAT_DISCONNECT, [this, alive](const foundation::Notification& n) {
            auto state = n.objectAs<messaging::XMPPText>();
            if (auto list = mChatsList.lock(); state && list && !alive.expired() && list->isViewLoaded())
                list->groupChatDisconnect(state->text);
        });
    // A room's members or its subject changed: its row's title follows.
    for (const char* name : {messaging::kXMPP_PARTICIPANT_CHANGED, messaging::kXMPP_ROOM_DID_SUBJECT_CHANGE})
        center.addObserver(this, name, [this, alive](const foundation::Notification&) {
            auto list = mChatsList.lock();
            if (!list || alive.expired() || !list->isViewLoaded() || !list->view()->window()) return;
            list->refreshData();
            list->tableView()->reloadData();
        });
    for (const RoomRemovalNotice& removal : roomRemovalNotices())
        notice(removal.notification, removal.text, false);
    notice(messaging::kReceivePTTPresence, "Push to talk session ended.", true);
}

} // namespace zavrel::screens
