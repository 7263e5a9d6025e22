#include "screens/wiring/iZavrelAppDelegate.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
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
#include "platform/foundation/FileTrouble.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/call/CallEventRouter.h"
#include "screens/call/ChatPage.h"
#include "screens/chat/ChatEventRouter.h"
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
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/sharing/EngineQRCodeScannerHost.h"
#include "screens/sharing/RecordingsAtEnd.h"
#include "screens/shell/AboutViewController.h"
#include "screens/shell/DiskInfo.h"
#include "screens/shell/IntroducViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/MainTabs.h"
#include "screens/shell/SettingsNetwork.h"
#include "screens/shell/SettingsView.h"

namespace zavrel::screens {

// The shell's delegate base makes this one the shared delegate.
iZavrelAppDelegate::iZavrelAppDelegate() {
    mFreeDiskSpace = [] { return DiskInfo::freeDiskSpaceInBytes(); };
}

iZavrelAppDelegate::~iZavrelAppDelegate() {
    if (mTabBarController) mTabBarController->setDelegate(nullptr);
    if (timerBackRegister) timerBackRegister->invalidate();
    if (keepAliveHandler_) keepAliveHandler_->invalidate();
    // A login window still shown holds its screen; closed, the screen goes with this delegate instead
    // of staying on the screen and answering the next delegate's registration events.
    if (mLoginViewController) mLoginViewController->closeWindow();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (mMeetingRooms) foundation::NotificationCenter::defaultCenter().removeObserver(mMeetingRooms.get());
    mXmppBinder.reset();
    mXmppService.reset();
    // Still shared until the base goes: calls after this delegate get the plain page.
    if (sharedInstance() == this) {
        call::ChatPage::setFactory(nullptr);
        // Troubles found from now on wait for the next window.
        foundation::setFileTroubleTeller(nullptr);
    }
    endVersionCheck();
}

iZavrelAppDelegate* iZavrelAppDelegate::sharedInstance() {
    return dynamic_cast<iZavrelAppDelegate*>(ShellDelegate::shared());
}

void iZavrelAppDelegate::noteHooks(const std::string& host, ui::HookList hooks) {
    mWiredHooks[host] = std::move(hooks);
}

bool iZavrelAppDelegate::didFinishLaunching() {
    // Crash reports first, so that a crash while starting leaves one too; reports of earlier runs are
    // logged once.
    crash::startCrashReporter(foundation::documentsDirectory(), mVersion);
    // A recording the last run could not finish is said once; its half-written file goes.
    sharing::tellUnfinishedRecordings();
    // The desktop has no remote-notification service: no token is asked for, none arrives.
    ui::Application::sharedApplication().setDelegate(this);
    tellUnreadableContactFiles(); // before the engine first reads the contacts
    tellFileTroubles();           // the settings read before the window, the history at each sign-in
    startApplication();
    return true;
}

void iZavrelAppDelegate::startApplication() {
    using namespace engine;
    m_nBackRetryCount = 0;
    if (!mXmppService && mUsesChatService) mXmppService = std::make_unique<messaging::XMPPService>();

    NgnEngine* engine = NgnEngine::getInstance();
    engine->start();
    auto config = engine->getConfigurationService();
    // "DefaultSetting.plist" of the resources, else the engine's built-in realm, P-CSCF port 5088, web
    // server, transport "tcp" and STUN host.
    config->loadDefaultSettingsList(NgnConfigurationService::defaultSettingsListPath());
    NgnSipStack::setApplicationVersion(mVersion);
    config->setStringWithKey("CallAfterLogin", "");
    engine->getProfileService()->verifyProfile("@" + config->getDefaultStringWithKey("NETWORK_REALM"));

    if (!mStarted) {
        mStarted = true;
        observeNotifications();
        if (mXmppService) {
            mXmppBinder = std::make_unique<messaging::XMPPAccountBinder>(
                *mXmppService, config, std::function<std::string()>([] {
                    return NgnEngine::getInstance()->getSipService()->getXTARNID().value_or("");
                }));
            mXmppBinder->start();
        }
        startCallRouting();
        startChatRouting();
        engine->getSoundService()->setSpeakerEnabled(true);
        tsk_system_log("iZavrelAppDelegate///: Multitasking IS supported\n");
        showMainWindow();
    }
    checkDiskSpace();
}

void iZavrelAppDelegate::ensureTabBar() const {
    if (mTabBarController || mBuildingTabBar || !mStarted || mTerminated) return;
    // Built on first need from const accessors too: the delegate itself is never a const object.
    auto* self = const_cast<iZavrelAppDelegate*>(this);
    self->mBuildingTabBar = true;
    self->buildTabBar();
    self->mBuildingTabBar = false;
}

ui::Window* iZavrelAppDelegate::window() const {
    ensureTabBar();
    return mWindow.get();
}

ui::TabBarController* iZavrelAppDelegate::tabBarController() const {
    ensureTabBar();
    return mTabBarController.get();
}

std::shared_ptr<ui::TabBarController> iZavrelAppDelegate::tabBarControllerPtr() const {
    ensureTabBar();
    return mTabBarController;
}

meetings::MeetingPopUp* iZavrelAppDelegate::meetingPopUp() const {
    ensureTabBar();
    return mMeetingPopUp.get();
}

void iZavrelAppDelegate::setTabBadge(const std::string& title, const std::string& value) {
    if (!mTabBarController) {
        mPendingBadges[title] = value;
        return;
    }
    for (auto& vc : mTabBarController->viewControllers())
        if (vc->tabBarItem().title() == title) vc->tabBarItem().setBadgeValue(value);
}

std::string iZavrelAppDelegate::tabBadge(const std::string& title) const {
    if (!mTabBarController) {
        const auto kept = mPendingBadges.find(title);
        return kept == mPendingBadges.end() ? std::string() : kept->second;
    }
    for (auto& vc : mTabBarController->viewControllers())
        if (vc->tabBarItem().title() == title) return vc->tabBarItem().badgeValue();
    return {};
}

void iZavrelAppDelegate::buildTabBar() {
    // The main interface file's nine tab entries; the filter keeps the 1st, 2nd, 3rd, 4th, 7th and 9th.
    const auto all = makeMainTabs(makeSettingsView(), {{"Contacts", makeContactsView()},
                                                       {"Messages", makeMessagesView()},
                                                       {"Keypad", makeDialerView()},
                                                       {"Meetings", makeMeetingsView()},
                                                       {"Push to Talk", makeStartView()}});
    mTabBarController = std::make_shared<ui::TabBarController>();
    mTabBarController->setViewControllers(filterTabs(all));
    // The person looking at the Messages tab has seen what the title's count told of.
    class TabSelection : public ui::TabBarControllerDelegate {
    public:
        void didSelectViewController(ui::TabBarController&, ui::ViewController& selected) override {
            if (selected.tabBarItem().title() == ui::localized("Messages"))
                ui::Application::sharedApplication().setApplicationIconBadgeNumber(0);
        }
    };
    mTabSelection = std::make_shared<TabSelection>();
    mTabBarController->setDelegate(mTabSelection.get());
    if (!mWindow) mWindow = std::make_shared<ui::Window>();
    // The first launch's introduction holds the window until it ends, then hands it to the tabs.
    if (!mWindow->rootViewController()) mWindow->setRootViewController(mTabBarController);
    mTabBarController->setSelectedIndex(1);
    // Built under the login screen, the main window shows without taking the keyboard from it.
    ui::Window* key = ui::Window::keyWindow();
    mWindow->makeKeyAndVisible();
    if (key && key != mWindow.get()) key->makeKeyWindow();
    // The chats list and the badges that came before the tabs did.
    if (mChatRouter) mChatRouter->setChatsList(mChatsList);
    for (const auto& [title, value] : std::exchange(mPendingBadges, {}))
        setTabBadge(title, value);
    // The Keypad tab's badge: the unseen missed calls.
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    mKeypadBadge = std::make_unique<dialer::KeypadBadge>(
        [history] { return history->getUnSeenCount(dialer::kCallMediaMask); },
        [this](const std::string& value) {
            if (!mTabBarController) return;
            for (auto& vc : mTabBarController->viewControllers())
                if (vc->tabBarItem().title() == ui::localized("Keypad"))
                    vc->tabBarItem().setBadgeValue(value);
        });
    mKeypadBadge->update();
}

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
    const std::string key = "HasLaunchedOnce_" + mVersion;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(key)) {
        loginViewController()->show();
        return;
    }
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

void iZavrelAppDelegate::showIntroView(std::function<void()> completion) {
    // The introduction takes the main window's root and gives it back to the tab bar when done.
    std::function<void()> done;
    if (completion)
        done = [alive = std::weak_ptr<int>(mAlive), completion] {
            if (!alive.expired()) completion();
        };
    mIntroView = IntroducViewController::initWithBlock(std::move(done));
    // The introduction shows in the main window, up at once as it was with the tabs in it.
    if (!mWindow) {
        mWindow = std::make_shared<ui::Window>();
        mWindow->makeKeyAndVisible();
    }
    mIntroView->show(IntroHost{mWindow, [this] {
                                   ensureTabBar();
                                   return std::shared_ptr<ui::ViewController>(mTabBarController);
                               }});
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
    host.xmppLogout = [this, alive] {
        if (!alive.expired() && mXmppService) mXmppService->logout();
    };
    noteHooks("SettingsHost (Settings tab)", host.hooks());
    return std::make_shared<SettingsView>(std::move(host));
}

std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeNetworkSettingsScreen() const {
    return std::make_shared<SettingsNetwork>([this](std::string& url) { return CheckVersion(url); },
                                             [this] { return makeAboutViewController(); });
}

std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeAboutViewController() const {
    return std::make_shared<AboutViewController>(mVersion);
}

LoginViewController* iZavrelAppDelegate::loginViewController() {
    if (!mLoginViewController) mLoginViewController = std::make_shared<LoginViewController>();
    return mLoginViewController.get();
}

void iZavrelAppDelegate::selectTabMessages() {
    ensureTabBar();
    if (mTabBarController) mTabBarController->setSelectedIndex(0);
}
void iZavrelAppDelegate::selectTabContacts() {
    ensureTabBar();
    if (mTabBarController) mTabBarController->setSelectedIndex(1);
}
void iZavrelAppDelegate::selectMeetingRoomsView() {
    ensureTabBar();
    if (mTabBarController && mTabBarController->selectedIndex() != 3) mTabBarController->setSelectedIndex(3);
    // Whoever asks for the meetings wants them as the server has them now.
    if (!mMeetingRooms) return;
    if (mMeetingRooms->isViewLoaded())
        mMeetingRooms->startTheBackgroundJob();
    else
        mMeetingRooms->setNeedRefresh(true);
}
void iZavrelAppDelegate::openMCU() {
    selectMeetingRoomsView();
}

void iZavrelAppDelegate::tellFileTroubles() {
    foundation::setFileTroubleTeller([alive = std::weak_ptr<int>(mAlive)](const foundation::FileTrouble& t) {
        // Found on any thread; told on the main one.
        foundation::dispatchMain([alive, t] {
            if (alive.expired()) return;
            // A file left alone in a data folder that cannot be written is told by that folder's alert.
            if (const size_t slash = t.file.rfind('/');
                t.keptAs.empty() && slash != std::string::npos &&
                !engine::NgnFileUtils::isDirectoryWritable(t.file.substr(0, slash)))
                return;
            auto fill = [](std::string text, std::initializer_list<std::string> values) {
                size_t at = 0;
                for (const auto& value : values) {
                    if ((at = text.find("%@", at)) == std::string::npos) break;
                    text.replace(at, 2, value);
                    at += value.size();
                }
                return text;
            };
            const bool setAside = !t.keptAs.empty();
            const std::string text =
                setAside
                    ? fill(ui::localized("%@ could not be read (%@), so an empty one takes its place. The "
                                         "file is kept as:\n%@"),
                           {ui::localized(t.what), t.reason, t.keptAs})
                    : fill(ui::localized("%@ cannot be opened (%@): nothing is stored in it until it can be. "
                                         "The file is left as it is:\n%@"),
                           {ui::localized(t.what), t.reason, t.file});
            ui::AlertView::create(ui::localized(setAside ? "File set aside" : "File not opened"), text,
                                  nullptr, ui::localized("OK"))
                ->show();
        });
    });
}

void iZavrelAppDelegate::checkDiskSpace() {
    // Once per launch: the phone repeated it at every activation, which nags without helping.
    if (mDiskChecked) return;
    mDiskChecked = true;
    // Nothing is kept in a data folder that cannot be written: the user hears of it, and where it is. Its
    // free space is then beside the point (and where it cannot be reached, it cannot be measured).
    const std::string folder = foundation::documentsDirectory();
    if (std::string why; !engine::NgnFileUtils::isDirectoryWritable(folder, why)) {
        std::error_code ec;
        const bool reached = std::filesystem::is_directory(folder, ec);
        std::string text =
            reached
                ? ui::localized("The data folder %@ cannot be written: messages are neither sent nor "
                                "received until it can be.")
                : ui::localized("The data folder %@ cannot be reached (%@): messages are neither sent nor "
                                "received until it can be.");
        if (const size_t at = text.find("%@"); at != std::string::npos) text.replace(at, 2, folder);
        if (const size_t at = text.find("%@"); at != std::string::npos) text.replace(at, 2, why);
        iZavrelAlert(text);
        return;
    }
    if (mFreeDiskSpace && DiskInfo::isLow(mFreeDiskSpace()))
        iZavrelAlert(ui::localized("The disk space is lower than 250M, please clean up disk to free space!"));
}

} // namespace zavrel::screens
