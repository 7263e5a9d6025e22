/*
 * Assembles the application: starts the engine, builds the main window with its tabs, and turns
 * engine notifications into calls on the screens and routers. Launch goes from didFinishLaunching
 * to startApplication, which may run again but builds the window, observers and routers once, and
 * ends at either the introduction or the login screen. Each tab's screen comes from its own
 * factory method, which joins it to the engine through a host object whose callbacks lead back
 * here. Those screens share the tab bar controller, the optional chat service and the mAlive
 * token; callbacks that hold a weak copy of the token do nothing once the delegate is gone.
 */
#include "screens/shell/iZavrelAppDelegate.h"

#include <cstdio>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnNetworkEventArgs.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnProfileService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnSipStack.h"
#include "engine/sip/NgnStackEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "messaging/XMPPAccountBinder.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/crash/CrashReporter.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/call/ChatPage.h"
#include "screens/chat/EngineChatsHost.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/contacts/AddContactViewController.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/contacts/EngineContactsHost.h"
#include "screens/dialer/EngineDialerHost.h"
#include "screens/dialer/EngineFavoritesHost.h"
#include "screens/dialer/FavoritesViewController.h"
#include "screens/dialer/KeypadBadge.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/dialer/RecentsViewController.h"
#include "screens/sharing/EngineQRCodeScannerHost.h"
#include "screens/shell/AboutViewController.h"
#include "screens/shell/CallEventRouter.h"
#include "screens/shell/ChatEventRouter.h"
#include "screens/shell/DiskInfo.h"
#include "screens/shell/IntroducViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/MainTabs.h"
#include "screens/shell/SettingsNetwork.h"
#include "screens/shell/SettingsView.h"

namespace zavrel::screens {

namespace {

// Not an owner: it names the delegate constructed last and is null when that one is destroyed.
iZavrelAppDelegate* gShared = nullptr;

} // namespace

// The newest delegate takes over the shared pointer even while an older one still lives; the
// destructor allows for that.
iZavrelAppDelegate::iZavrelAppDelegate() {
    gShared = this;
    mFreeDiskSpace = [] { return DiskInfo::freeDiskSpaceInBytes(); };
}

// Tears down from the outside in: first the timers and the login window, which could still call
// in, then the observers, and last the chat objects that those observers use.
iZavrelAppDelegate::~iZavrelAppDelegate() {
    if (timerBackRegister) timerBackRegister->invalidate();
    if (keepAliveHandler_) keepAliveHandler_->invalidate();
    // A login window still shown holds its screen; closed, the screen goes with this delegate instead
    // of staying on the screen and answering the next delegate's registration events.
    if (mLoginViewController) mLoginViewController->closeWindow();
    // One call drops what observeNotifications and startChatRouting registered, since both use
    // this delegate as the observer key. Their handlers capture a bare `this`, with the mAlive
    // check as a second guard.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // The meeting rooms object is an observer under its own address, so the removal above does not
    // cover it.
    if (mMeetingRooms) foundation::NotificationCenter::defaultCenter().removeObserver(mMeetingRooms.get());
    // The binder was built on a reference to the service, so it has to go first; in the other
    // order it would briefly refer to a destroyed service.
    mXmppBinder.reset();
    mXmppService.reset();
    // If a newer delegate has already replaced this one, both the pointer and the chat page
    // factory are left alone, because clearing them would cut off the delegate now in use.
    if (gShared == this) {
        gShared = nullptr;
        call::ChatPage::setFactory(nullptr); // calls after this delegate get the plain page
    }
}

iZavrelAppDelegate* iZavrelAppDelegate::sharedInstance() {
    return gShared;
}

bool iZavrelAppDelegate::didFinishLaunching() {
    // Crash reports first, so that a crash while starting leaves one too; reports of earlier runs are
    // logged once.
    crash::startCrashReporter(foundation::documentsDirectory(), mVersion);
    // The desktop has no remote-notification service: no token is asked for, none arrives.
    ui::Application::sharedApplication().setDelegate(this);
    startApplication();
    return true;
}

// Can be called more than once: the engine start, the default settings and the profile check are
// repeated, while the part under mStarted runs the first time only.
void iZavrelAppDelegate::startApplication() {
    using namespace engine;
    m_nBackRetryCount = 0;
    // Made before the binder and the tabs, which look at this pointer. With mUsesChatService false
    // it stays null, and the chat service features are skipped instead of failing.
    if (!mXmppService && mUsesChatService) mXmppService = std::make_unique<messaging::XMPPService>();

    NgnEngine* engine = NgnEngine::getInstance();
    engine->start();
    auto config = engine->getConfigurationService();
    // "DefaultSetting.plist" of the resources, else the engine's built-in realm, P-CSCF port 5088, web
    // server, transport "tcp" and STUN host.
    config->loadDefaultSettingsList(NgnConfigurationService::defaultSettingsListPath());
    NgnSipStack::setApplicationVersion(mVersion);
    // Cleared on every pass, so a value stored before this start is not found after it.
    config->setStringWithKey("CallAfterLogin", "");
    // Has to follow loadDefaultSettingsList, as the realm is read from the defaults. A realm of
    // "example.org" is checked as "@example.org".
    engine->getProfileService()->verifyProfile("@" + config->getDefaultStringWithKey("NETWORK_REALM"));

    // A second run of this block would replace the tab bar and its screens and register the
    // observers again.
    if (!mStarted) {
        mStarted = true;
        // Observers come before the login screen, so that the registration events a sign-in causes
        // find their handlers in place.
        observeNotifications();
        if (mXmppService) {
            // The binder keeps to the service object made above and asks for the XTARNID through a
            // function, so it gets the value at the time of asking, or "" when the SIP service has
            // none.
            mXmppBinder = std::make_unique<messaging::XMPPAccountBinder>(
                *mXmppService, config, std::function<std::string()>([] {
                    return NgnEngine::getInstance()->getSipService()->getXTARNID().value_or("");
                }));
            mXmppBinder->start();
        }
        // Must come before startChatRouting, which hands the router the chats list that
        // makeMessagesView creates here, and before showMainWindow, whose introduction borrows the
        // window made here.
        buildTabBar();
        startCallRouting();
        startChatRouting();
        engine->getSoundService()->setSpeakerEnabled(true);
        tsk_system_log("iZavrelAppDelegate///: Multitasking IS supported\n");
        showMainWindow();
    }
    // Outside the block above, so it is reached on each pass; mDiskChecked holds it to one check.
    checkDiskSpace();
}

void iZavrelAppDelegate::buildTabBar() {
    // The main interface file's nine tab entries; the filter keeps the 1st, 2nd, 3rd, 4th, 7th and 9th.
    const auto all = makeMainTabs(makeSettingsView(), {{"Contacts", makeContactsView()},
                                                       {"Messages", makeMessagesView()},
                                                       {"Keypad", makeDialerView()},
                                                       {"Meetings", makeMeetingsView()},
                                                       {"Push to Talk", makeStartView()}});
    // The tab screens are made before this assignment, so on the first pass code they run while
    // being built still finds no tab bar and must cope with null.
    mTabBarController = std::make_shared<ui::TabBarController>();
    mTabBarController->setViewControllers(filterTabs(all));
    if (!mWindow) mWindow = std::make_shared<ui::Window>();
    mWindow->setRootViewController(mTabBarController);
    // Index 1 is the one selectTabContacts uses, so the window opens on the contacts.
    mTabBarController->setSelectedIndex(1);
    mWindow->makeKeyAndVisible();
    // The Keypad tab's badge: the unseen missed calls.
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    // The badge gets its count and its output as two functions. The tab is found by its localized
    // title and not by index, so a change in the tab order does not put the number on the wrong
    // tab, but a renamed tab would silently lose it.
    mKeypadBadge = std::make_unique<dialer::KeypadBadge>(
        [history] { return history->getUnSeenCount(dialer::kCallMediaMask); },
        [this](const std::string& value) {
            if (!mTabBarController) return;
            for (auto& vc : mTabBarController->viewControllers())
                if (vc->tabBarItem().title() == ui::localized("Keypad"))
                    vc->tabBarItem().setBadgeValue(value);
        });
    // Missed calls already in the history show at once, without waiting for a new event.
    mKeypadBadge->update();
}

// Every handler first checks the token, and those that need an event object also check that the
// notification carried one; otherwise the notification is dropped.
void iZavrelAppDelegate::observeNotifications() {
    using namespace engine;
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<int> alive = mAlive;
    center.addObserver(this, kNgnNetworkEventArgs_Name, [this, alive](const foundation::Notification&) {
        if (!alive.expired()) onNetworkEvent();
    });
    center.addObserver(this, kNgnStackEventArgs_Name, [this, alive](const foundation::Notification& n) {
        if (auto e = n.objectAs<NgnStackEventArgs>(); e && !alive.expired()) onStackEvent(e->eventType());
    });
    center.addObserver(this, kNgnRegistrationEventArgs_Name,
                       [this, alive](const foundation::Notification& n) {
                           if (auto e = n.objectAs<NgnRegistrationEventArgs>(); e && !alive.expired())
                               onRegistrationEvent(e->eventType());
                       });
    center.addObserver(this, kDeviceTokenTag, [this, alive](const foundation::Notification&) {
        if (!alive.expired()) onDeviceTokenChangedEvent();
    });
    // These events travel in userInfo and not as an object. Without "key" there is nothing to
    // dispatch; without "Version" the event still goes out, with an empty version.
    center.addObserver(this, kNgnAppEventArgs_Name, [this, alive](const foundation::Notification& n) {
        if (alive.expired()) return;
        auto key = n.userInfo.find("key");
        auto version = n.userInfo.find("Version");
        if (key != n.userInfo.end())
            onApplicationEvent(key->second.toString(),
                               version != n.userInfo.end() ? version->second.toString() : std::string());
    });
}

void iZavrelAppDelegate::showMainWindow() {
    // The flag is kept per version: with mVersion "2.1" the key is "HasLaunchedOnce_2.1", so the
    // introduction shows again after an update to "2.2".
    const std::string key = "HasLaunchedOnce_" + mVersion;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(key)) {
        loginViewController()->show();
        return;
    }
    // Stored before the introduction opens, so leaving the application halfway through it does not
    // bring it back at the next launch.
    defaults.setBool(key, true);
    defaults.synchronize();
    showIntroView([this, alive = std::weak_ptr<int>(mAlive)] {
        if (!alive.expired()) introductionDone();
    });
}

void iZavrelAppDelegate::introductionDone() {
    // A sign-in still under way keeps the login screen: it closes itself when the registration
    // succeeds.
    if (engine::NgnEngine::getInstance()->getSipService()->isRegistered()) return;
    loginViewController()->show();
}

// Used in two ways: at first launch with a completion that leads on to the login screen, and from
// the settings with an empty one, which just returns to the tabs.
void iZavrelAppDelegate::showIntroView(std::function<void()> completion) {
    // The introduction takes the main window's root and gives it back to the tab bar when done.
    std::function<void()> done;
    // An empty completion leaves `done` empty too. Wrapping it regardless would produce a function
    // that looks callable but throws std::bad_function_call when run.
    if (completion)
        done = [alive = std::weak_ptr<int>(mAlive), completion] {
            if (!alive.expired()) completion();
        };
    mIntroView = IntroducViewController::initWithBlock(std::move(done));
    mIntroView->show(
        IntroHost{mWindow, [this] { return std::shared_ptr<ui::ViewController>(mTabBarController); }});
}

std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeSettingsView() {
    SettingsHost host;
    std::weak_ptr<int> alive = mAlive;
    host.showIntroView = [this, alive] {
        if (!alive.expired()) showIntroView({});
    };
    // Called off the main thread by the settings screen; the delegate outlives its screens.
    host.checkVersion = [this](std::string& url) { return CheckVersion(url); };
    host.makeAboutViewController = [this] { return makeAboutViewController(); };
    // Without a chat service there is no chat session to end, so the call does nothing.
    host.xmppLogout = [this, alive] {
        if (!alive.expired() && mXmppService) mXmppService->logout();
    };
    return std::make_shared<SettingsView>(std::move(host));
}

std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeContactsView() {
    auto host = std::make_shared<contacts::EngineContactsHost>();
    auto list = std::make_shared<contacts::BuddyListContact>(host);
    // Weak on both sides: the list owns the host, the host's callbacks must not own either.
    std::weak_ptr<contacts::EngineContactsHost> weakHost = host;
    std::weak_ptr<contacts::BuddyListContact> weakList = list;
    // False tells the caller that no details screen was opened: the list or host is gone, there is
    // no contact, or the list is not inside a navigation controller.
    host->showContactDetails = [weakHost, weakList](const std::shared_ptr<engine::NgnContact>& contact) {
        auto h = weakHost.lock();
        auto l = weakList.lock();
        if (!h || !l || !contact || !l->navigationController()) return false;
        auto details = std::make_shared<contacts::ContactDetailsController>(h);
        details->setContact(contacts::detailsContactOf(*contact));
        l->navigationController()->pushViewController(details, true);
        return true;
    };
    // The buddy list's meeting actions: a meeting submitted at once, or its creation screen.
    auto peopleOf = [](const std::vector<contacts::MeetingParticipant>& participants) {
        // Turns the buddy list's participants into pairs for the delegate's meeting methods, name
        // first and id second. Both are strings, so a swapped order would still compile.
        std::vector<std::pair<std::string, std::string>> people;
        for (const auto& p : participants)
            people.emplace_back(p.name, p.id);
        return people;
    };
    host->submitMeetingWith = [this, peopleOf, alive = std::weak_ptr<int>(mAlive)](
                                  const std::vector<contacts::MeetingParticipant>& participants) {
        // The token is tested first and && stops there, so `this` is not touched after the
        // delegate is gone; the caller then gets false, as for a meeting that was not submitted.
        return !alive.expired() && submitMeetingWith(peopleOf(participants));
    };
    host->callMCUWith = [this, peopleOf, alive = std::weak_ptr<int>(mAlive)](
                            const std::vector<contacts::MeetingParticipant>& participants) {
        return !alive.expired() && callMCUWith(peopleOf(participants));
    };
    host->showParticipantSelector = [this, peopleOf, weakList, alive = std::weak_ptr<int>(mAlive)](
                                        const std::vector<contacts::MeetingParticipant>& participants) {
        // Needs the list as well as the delegate, because the creation screen is opened on the
        // list passed along.
        auto l = weakList.lock();
        return l && !alive.expired() && showCreateMeetingWith(peopleOf(participants), *l);
    };
    // This factory and the two below return null when the host or list has gone, so their callers
    // must accept a null screen.
    list->makeAddContactScreen = [weakHost]() -> std::shared_ptr<ui::ViewController> {
        auto h = weakHost.lock();
        if (!h) return nullptr;
        return std::make_shared<contacts::AddContactViewController>(h);
    };
    list->makeAddUserScreen = [weakHost]() -> std::shared_ptr<ui::ViewController> {
        auto h = weakHost.lock();
        if (!h) return nullptr;
        return std::make_shared<contacts::AddUser>(h);
    };
    // The scanner pushes its results on the list's navigation stack.
    list->makeScannerScreen = [weakHost, weakList]() -> std::shared_ptr<ui::ViewController> {
        auto h = weakHost.lock();
        // The factory is stored in the list itself, so a strong pointer captured here would make
        // the list keep itself alive for good.
        auto l = weakList.lock();
        if (!h || !l) return nullptr;
        auto scanner = std::make_shared<sharing::QRCodeReaderViewController>(
            std::make_shared<sharing::EngineQRCodeScannerHost>(h));
        scanner->setMParentController(l);
        return scanner;
    };
    return list;
}

// Builds the keypad screen and shares two actions, opening a chat and opening a contact, with the
// favourites and recents screens made from it.
std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeDialerView() {
    auto host = std::make_shared<dialer::EngineDialerHost>();
    auto dialer = std::make_shared<dialer::NumpadViewController>(host);
    std::weak_ptr<dialer::NumpadViewController> weakDialer = dialer;
    // Chats open on the Messages tab, where the chat screen has the chat service's hooks.
    const auto openChat = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& party) {
        if (!alive.expired()) showChatWindow(party, true);
    };
    host->openChatHook = openChat;
    // A party's contact opens in the Contacts tab: its details when known, else adding it by id.
    auto contactsHost = std::make_shared<contacts::EngineContactsHost>();
    // This contacts host is separate from the Contacts tab's own. The lambdas capture it strongly,
    // and it lives as long as any of them does.
    host->openContactHook = [this, contactsHost,
                             alive = std::weak_ptr<int>(mAlive)](const std::string& party) {
        if (alive.expired() || !mTabBarController) return;
        // The tab is switched first because the next line takes whichever controller is selected;
        // in the other order the screen would be pushed on the tab the user came from.
        selectTabContacts();
        auto* nav = dynamic_cast<ui::NavigationController*>(mTabBarController->selectedViewController());
        if (!nav) return;
        auto contact = engine::NgnEngine::getInstance()->getContactByPhoneNumber(party);
        // A contact with no display name counts as unknown: party "1001" without a name opens the
        // add screen with "1001" already filled in, not an empty details page.
        if (contact && !contact->displayName().empty()) {
            auto details = std::make_shared<contacts::ContactDetailsController>(contactsHost);
            details->setContact(contacts::detailsContactOf(*contact));
            nav->pushViewController(details, true);
            return;
        }
        auto add = std::make_shared<contacts::AddUser>(contactsHost);
        add->setUser_id(party);
        nav->pushViewController(add, true);
    };
    dialer->makeFavoritesScreen = [contactsHost, openChat]() -> std::shared_ptr<ui::ViewController> {
        auto favoritesHost = std::make_shared<dialer::EngineFavoritesHost>(contactsHost);
        // The navigation controller offered by the favourites screen is ignored, since the chat
        // opens on the Messages tab's own stack.
        favoritesHost->openChatHook = [openChat](const std::string& number, ui::NavigationController*) {
            openChat(number);
        };
        return std::make_shared<dialer::FavoritesViewController>(favoritesHost);
    };
    // Copies openContactHook as it stands now, so the assignment above has to come first;
    // otherwise the recents screen would get an empty function.
    dialer->makeRecentsScreen =
        [openChat, openContact = host->openContactHook]() -> std::shared_ptr<ui::ViewController> {
        // Each recents screen gets a host of its own, and both hooks are set before the screen is
        // handed out.
        auto recentsHost = std::make_shared<dialer::EngineDialerHost>();
        auto screen = std::make_shared<dialer::RecentsViewController>(recentsHost);
        recentsHost->openChatHook = openChat;
        recentsHost->openContactHook = openContact;
        return screen;
    };
    return dialer;
}

// Offers the same version check and About page as the settings tab. Both functions use the
// delegate directly, so the screen must not outlive it.
std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeNetworkSettingsScreen() const {
    return std::make_shared<SettingsNetwork>([this](std::string& url) { return CheckVersion(url); },
                                             [this] { return makeAboutViewController(); });
}

std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeAboutViewController() const {
    return std::make_shared<AboutViewController>(mVersion);
}

// Created on first use and then reused, so the result is not null and later calls reach the same
// window. The delegate keeps ownership; callers must not delete it.
LoginViewController* iZavrelAppDelegate::loginViewController() {
    if (!mLoginViewController) mLoginViewController = std::make_shared<LoginViewController>();
    return mLoginViewController.get();
}

// The indexes count the tabs left after filterTabs. As the first four entries are kept, 0 to 3
// match the full list too; beyond that they part, the 7th entry being at index 4. Changing the
// filter means checking these three methods.
void iZavrelAppDelegate::selectTabMessages() {
    if (mTabBarController) mTabBarController->setSelectedIndex(0);
}
void iZavrelAppDelegate::selectTabContacts() {
    if (mTabBarController) mTabBarController->setSelectedIndex(1);
}
void iZavrelAppDelegate::selectMeetingRoomsView() {
    if (mTabBarController) mTabBarController->setSelectedIndex(3);
}

void iZavrelAppDelegate::iZavrelAlert(const std::string& message) {
    auto alert = ui::AlertView::create(ui::localized("zavrel"), message, nullptr, ui::localized("OK"));
    alert->show();
}

void iZavrelAppDelegate::checkDiskSpace() {
    // Once per launch: the phone repeated it at every activation, which nags without helping.
    if (mDiskChecked) return;
    // Set before the measurement, so a missing probe function also uses up the one check.
    mDiskChecked = true;
    if (mFreeDiskSpace && DiskInfo::isLow(mFreeDiskSpace()))
        iZavrelAlert(ui::localized("The disk space is lower than 250M, please clean up disk to free space!"));
}

} // namespace zavrel::screens
