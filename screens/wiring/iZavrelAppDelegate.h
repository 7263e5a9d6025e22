// The application delegate: starts the engine and the chat service, holds the main window with its
// tab bar, chooses between the first-launch introduction and the login screen, keeps the SIP
// registration alive (the watchdog) and carries it through the window's life cycle, which stands in
// for the phone's (shown/activated: active, minimised: background, closed: terminate).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/HookList.h"
#include "platform/ui/Object.h"
#include "platform/ui/Window.h"
#include "screens/chat/ChatRooms.h"
#include "screens/shell/ShellDelegate.h"

namespace ui {
class TabBarController;
class TabBarControllerDelegate;
class TabBarItem;
class ViewController;
} // namespace ui

namespace zavrel::foundation {
class Timer;
}
namespace zavrel::engine {
class NgnHistorySMSEvent;
class NgnRequestCancel;
} // namespace zavrel::engine
namespace zavrel::messaging {
class XMPPService;
class XMPPAccountBinder;
} // namespace zavrel::messaging
namespace zavrel::meetings {
class CreateMeeting;
class MeetingPopUp;
class Pelvora;
class MeetingsHost;
class MeetingRoomsController;
} // namespace zavrel::meetings
namespace zavrel::ptt {
class PushToTalkViewController;
}

namespace zavrel::dialer {
class KeypadBadge;
}
namespace zavrel::push {
struct PushPayload;
}
namespace ui {
class AlertView;
class Switch;
} // namespace ui

namespace zavrel::contacts {
class EngineContactsHost;
}

namespace zavrel::screens {
namespace chat {
class ChatsHost;
class ChatViewController;
class EngineChatHost;
class EngineGroupChatHost;
class MessagesViewController;
} // namespace chat

struct ZavrelUrl;
class CallEventRouter;
class ChatMessageActions;
class ChatEventRouter;
class IntroducViewController;
class LoginViewController;

class iZavrelAppDelegate : public ui::ApplicationDelegate, public ShellDelegate {
public:
    iZavrelAppDelegate();
    ~iZavrelAppDelegate() override;
    iZavrelAppDelegate(const iZavrelAppDelegate&) = delete;
    iZavrelAppDelegate& operator=(const iZavrelAppDelegate&) = delete;

    // The one delegate (the last one made and still alive); null before.
    static iZavrelAppDelegate* sharedInstance();

    // ---- configuration before launch
    // The application's version ("CFBundleShortVersionString").
    void setApplicationVersion(const std::string& version) { mVersion = version; }
    const std::string& applicationVersion() const { return mVersion; }
    // Free space of the home folder in bytes (tests replace it).
    void setFreeDiskSpaceSource(std::function<double()> f) { mFreeDiskSpace = std::move(f); }
    // Whether the chat service is created and bound to the registration (on by default).
    void setUsesChatService(bool on) { mUsesChatService = on; }

    // ---- launch
    // application:didFinishLaunchingWithOptions: (returns true).
    bool didFinishLaunching();
    // The start sequence every entry point repeats; its one-time part runs once per process.
    void startApplication();
    void showMainWindow();
    void showIntroView(std::function<void()> completion);
    // The first launch's introduction was put away: the login screen, unless a link signed in
    // meanwhile.
    void introductionDone();

    // ---- registration
    bool queryConfigurationAndRegister() override;
    void updateStatus();
    void backRegister();
    int backRetryCount() const { return m_nBackRetryCount; }
    // The pause before a retry after `count` retries: 2 s, 10 s (from 2), 20 s (from 11), 30 s (from
    // 21), then doubling every ten retries up to 300 s.
    static double retryIntervalForCount(int count);
    // Seconds until the pending retry, or -1 when none is pending.
    double pendingRetryInterval() const;

    // ---- life cycle (ui::ApplicationDelegate)
    void applicationDidBecomeActive() override;
    void applicationWillResignActive() override {}
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationWillTerminate() override;
    // Seconds since 1970 of the last re-registration asked for on the way back to the foreground; 0
    // before.
    double registerDate() const { return mRegisterDate; }
    // Whether the keep-alive handler of the background runs (installed when minimised).
    bool isKeepAliveHandlerInstalled() const;
    static constexpr double kKeepAliveTimeout = 600;

    // ---- push notifications, opened notifications and links
    // A payload's JSON text; false (and a logged reason) when it is refused.
    bool processRemoteNotificationJson(const std::string& json, bool appLaunch);
    void processRemoteNotification(const push::PushPayload& payload, bool appLaunch);
    void didReceiveLocalNotification(const ui::LocalNotification& n) override;
    bool openURL(const std::string& url) override;
    void onDeviceTokenChangedEvent();
    // The registration handler registers once more after success.
    bool scheduleRegistration() const { return mScheduleRegistration; }
    // Re-registrations a payload asked for (at most one a minute while registering or registered).
    int pushReregistrations() const { return mPushReregistrations; }
    static constexpr double kPushRegisterInterval = 60;
    // The clock of that interval, seconds since 1970 (tests move it).
    void setClock(std::function<double()> now) { mNow = std::move(now); }
    // The meeting notice: the meeting list and its pop-up hear of it here (appLaunch: the notice
    // started the application).
    std::function<void(bool appLaunch)> onMeetingNotice;
    // Opens the chat with a party in the Messages tab.
    void showChatWindow(const std::string& party);
    // A contacts host's Message and calls: the party's chat on Messages, calls as the Keypad places them.
    void setContactActions(contacts::EngineContactsHost& host);
    // A contact file the address book cannot read is told in an alert naming it, once per run.
    void tellUnreadableContactFiles();
    // A file set aside as unreadable, or left alone because it could not be opened (the history, the
    // settings), is told in an alert naming where it is, once.
    void tellFileTroubles();
    // The "Remember password" switch of the link's question while it is shown (for tests).
    ui::Switch* linkRememberSwitch() const { return mUrlRememberSwitch.lock().get(); }

    // ---- the wiring's account of itself
    // Each host the wiring built, by name, with its hooks as they were when it was built (the latest
    // of a kind that is built again, such as a chat's).
    const std::map<std::string, ui::HookList>& wiredHooks() const { return mWiredHooks; }
    void noteHooks(const std::string& host, ui::HookList hooks);

    // ---- what other screens reach
    // The main window and its tab bar, built on first need (see ensureTabBar).
    ui::Window* window() const override;
    ui::TabBarController* tabBarController() const;
    std::shared_ptr<ui::TabBarController> tabBarControllerPtr() const;
    // Whether the tab bar is built yet (asking for it builds it).
    bool isTabBarBuilt() const { return mTabBarController != nullptr; }
    messaging::XMPPService* xmppService() const override { return mXmppService.get(); }
    // The application's one push-to-talk screen.
    std::shared_ptr<ptt::PushToTalkViewController> pushToTalkViewController() const;
    // Joins the room (its user part or address) and its push-to-talk call on the registrar's server.
    bool joinPushToTalk(const std::string& room);
    LoginViewController* loginViewController();
    void selectTabMessages();
    void selectTabContacts() override;
    void selectMeetingRoomsView();
    // The tap of the meeting notice's banner.
    void openMCU();
    // The invitation pop-up of a running meeting: shown when one runs (done(true)), closed with its tone.
    void onMCUCome(std::function<void(bool shown)> done = {});
    void DismissPopUpMCU();
    // A creation screen over the engine that joins through the meeting list and selects its tab.
    std::shared_ptr<meetings::CreateMeeting> makeCreateMeeting();
    // The participant selector over the friend service's groups.
    std::shared_ptr<meetings::Pelvora> makeParticipantSelector();
    // A fresh meeting record with these people (name, id): submitted at once, or chosen further on
    // the participant selector presented over the screen given.
    bool submitMeetingWith(const std::vector<std::pair<std::string, std::string>>& people);
    bool showParticipantSelectorWith(const std::vector<std::pair<std::string, std::string>>& people,
                                     ui::ViewController& over);
    // The contact grid's meeting with these people: submitted at once, joined through the meeting
    // list at once when the record already asks for it.
    bool callMCUWith(const std::vector<std::pair<std::string, std::string>>& people);
    meetings::MeetingPopUp* meetingPopUp() const;
    // iZavrelAlert: the shell's one-button alert.
    void networkAlert(const std::string& message) { iZavrelAlert(message); }

    // The kept update offer's download address (after a version check).
    std::string updateUrl() const;
    bool isShowingUpdateAlert() const { return mShowUpdateAlert; }
    // Runs the version check on a background thread; an offer comes back on the main thread.
    void AppCheckVersion();
    // Blocking: the newer version's text, or "" (none, or no answer); sets its download address.
    std::string CheckVersion(std::string& downloadUrl) const;
    // The network settings screen of the login screen, and the About screen of the settings.
    std::shared_ptr<ui::ViewController> makeNetworkSettingsScreen() const override;
    std::shared_ptr<ui::ViewController> makeAboutViewController() const;

    // ---- shared screens
    // Opens the party's chat on the Messages tab (the chat on top when it is the party's); search
    // marks the message to show.
    std::shared_ptr<chat::ChatViewController> showChatWindow(const std::string& party, bool reload,
                                                             const std::string& search = {});
    // A room's title: its subject, else its other participants' names, else "<admin>'s group", else
    // "Group chat".
    std::string getRoomSubject(const std::string& room) const;
    // A new room with invitations to the invitees, shown; returns its id.
    std::string createAndShowChatRoom(const std::vector<RoomInvitee>& invitees);
    void createChatRoom(const std::string& room, const std::vector<RoomInvitee>& invitees);
    void roomInviteUsers(const std::string& room, const std::vector<RoomInvitee>& invitees);
    // The message waiting to be forwarded (into a room being created, or where the forward screen
    // sends it).
    void setFWSmsEvent(std::shared_ptr<engine::NgnHistorySMSEvent> event) { mFwSmsEvent = std::move(event); }
    std::shared_ptr<engine::NgnHistorySMSEvent> getFWEvent() const { return mFwSmsEvent; }
    void releaseFWEvent() { mFwSmsEvent.reset(); }
    // Holds the message and presents the chats list in forward mode over the window.
    std::shared_ptr<chat::MessagesViewController>
    presentForwardScreen(std::shared_ptr<engine::NgnHistorySMSEvent> event);

private:
    // Cancels the version check still running and waits for its thread.
    void endVersionCheck();
    // The tab bar with its screens, the main window that holds it, the meeting pop-up and the
    // meeting notice: not built at start, so that the login screen shows without waiting for screens
    // it hides (and the process at the login screen keeps none of them). Built once, by whatever
    // needs them first: a sign-in, the introduction's end, a link's or a payload's screen, or any
    // caller of the accessors above.
    void ensureTabBar() const;
    void buildTabBar();
    // A tab's badge by its title: set on the tab, or kept until the tab bar is built.
    void setTabBadge(const std::string& title, const std::string& value);
    std::string tabBadge(const std::string& title) const;
    std::shared_ptr<ui::ViewController> makeSettingsView();
    // The Contacts tab's list over the engine, opening details and the add-contact search in its tab.
    std::shared_ptr<ui::ViewController> makeContactsView();
    // The Messages tab's chats list; a row opens its chat in the tab.
    std::shared_ptr<ui::ViewController> makeMessagesView();
    // The Keypad tab's dialer with its call history; chats open in its tab, contacts in Contacts.
    std::shared_ptr<ui::ViewController> makeDialerView();
    // The Meetings tab's list; its badge on the tab, a reload when a meeting call ends.
    std::shared_ptr<ui::ViewController> makeMeetingsView();
    // The meeting start screen (the fifth tab).
    std::shared_ptr<ui::ViewController> makeStartView();
    void observeNotifications();
    // Calls on screen: the engine's call host and the router of call and "call" events.
    void startCallRouting();
    // Incoming chat messages, room notices, history changes and typing notices to the chat screens.
    void startChatRouting();
    // A chat screen's host over the engine and the chat service, as the Messages tab's chat and a
    // call's chat page use it.
    std::unique_ptr<chat::EngineChatHost> makeChatHost(const std::string& party);
    // The chat screen's room side over the chat service; null without one.
    std::unique_ptr<chat::EngineGroupChatHost> makeGroupChatHost();
    // The chat screen's long-press actions over the engine.
    std::unique_ptr<ChatMessageActions> makeMessageActions();
    // A one-to-one call's chat page is that chat screen for the call's peer.
    void installCallChatPage();
    void onNetworkEvent();
    void onStackEvent(int eventType);
    void onRegistrationEvent(int eventType);
    void onApplicationEvent(const std::string& key, const std::string& version);
    void checkDiskSpace();
    // Asks before a link signs in; a working account (its user not empty) is named as the one signed out.
    void askToSignIn(const ZavrelUrl& link, const std::string& realm, const std::string& workingUser,
                     const std::string& workingServer);
    // Shows a link's question or refusal in place of an earlier link's.
    void showLinkAlert(const std::shared_ptr<ui::AlertView>& alert);
    void signInFromLink(const std::string& user, const std::string& password, const std::string& realm,
                        const std::string& callTarget, bool remember);
    void scheduleRetry(double seconds);

    std::string mVersion = "1.0.0";
    std::function<double()> mFreeDiskSpace;
    bool mUsesChatService = true;

    // The chats list holds its host by reference; declared before the window so that it outlives the list.
    std::shared_ptr<chat::ChatsHost> mChatsHost;
    std::shared_ptr<ui::Window> mWindow;
    std::shared_ptr<ui::TabBarController> mTabBarController;
    std::shared_ptr<meetings::MeetingRoomsController> mMeetingRooms;
    // The tab bar's delegate: the Messages tab clears the title's count.
    std::shared_ptr<ui::TabBarControllerDelegate> mTabSelection;
    std::shared_ptr<meetings::MeetingPopUp> mMeetingPopUp;
    std::shared_ptr<meetings::MeetingsHost> mMeetingsHost;
    std::shared_ptr<LoginViewController> mLoginViewController;
    std::shared_ptr<IntroducViewController> mIntroView;
    std::unique_ptr<messaging::XMPPService> mXmppService;
    std::unique_ptr<messaging::XMPPAccountBinder> mXmppBinder;

    bool mStarted = false;
    bool mDiskChecked = false;
    bool mShowUpdateAlert = false;
    bool mCheckingVersion = false;
    // The version check's thread, ended (its request cancelled) before this delegate goes: a check
    // still running as the process exits would use libraries already being torn down.
    std::thread mVersionCheck;
    std::shared_ptr<engine::NgnRequestCancel> mVersionCheckCancel;
    double mCheckVersionDate = 0;
    std::string mUpdateUrl;
    int m_nBackRetryCount = 0;
    std::shared_ptr<foundation::Timer> timerBackRegister;
    double mRetryInterval = -1;
    std::string mUserRealm; // the realm the user chose, returned to after a second-server detour
    int mRegistrationTask = 0;
    double mRegisterDate = 0;
    bool mScheduleRegistration = false;
    int mPushReregistrations = 0;
    std::function<double()> mNow;
    // A link's sign-in under way and the call it asked for. Both belong to that one attempt of that one
    // account: success takes them, and they go with its failure, a sign-out and any other account's
    // sign-in, so that no later sign-in places the call or keeps the account for the next starts.
    struct LinkAttempt {
        std::string profile; // the account signing in ("user@server")
        std::string call;    // the call target to place once registered, or ""
        bool signIn = false; // the link signed the account in: the next starts sign it in too
    };
    std::optional<LinkAttempt> mLinkAttempt;
    std::weak_ptr<ui::Switch> mUrlRememberSwitch;
    std::weak_ptr<ui::AlertView> mLinkAlert; // the question or refusal of the latest link
    bool mTerminated = false;
    std::shared_ptr<foundation::Timer> keepAliveHandler_;
    std::unique_ptr<CallEventRouter> mCallRouter; // calls on screen and the "call" event
    std::unique_ptr<ChatEventRouter> mChatRouter; // incoming chats and the chat screens' feed
    std::weak_ptr<chat::MessagesViewController> mChatsList;
    std::shared_ptr<ui::Object> mComposePicker; // Compose's picker delegate
    std::shared_ptr<engine::NgnHistorySMSEvent> mFwSmsEvent;
    std::unique_ptr<dialer::KeypadBadge> mKeypadBadge;
    bool mBuildingTabBar = false;
    std::map<std::string, std::string> mPendingBadges; // tab title -> badge, set before the tab bar
    std::map<std::string, ui::HookList> mWiredHooks;
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};

} // namespace zavrel::screens
