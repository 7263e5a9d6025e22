// Start-up of the application as a person meets it: the introduction on the first launch of a
// version, then the login screen; the tab bar with its empty tabs; the low-disk warning; the version
// check against the operator's fake server, the update offer and the About screen.
#include <QApplication>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnNetworkEventArgs.h"
#include "engine/services/NgnNetworkService.h"
#include "engine/services/NgnProfileService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnSipSession.h"
#include "engine/sip/NgnStackEventArgs.h"
#include "kit/media/tmedia_defaults.h"
#include "platform/crash/CrashReporter.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/shell/AboutViewController.h"
#include "screens/shell/AppCheckVersion.h"
#include "screens/shell/DiskInfo.h"
#include "screens/shell/IntroducViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/MainTabs.h"
#include "screens/wiring/ImageConTactViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/http_server.h"
#include "tests/screens/startup/shell_fixture.h"
#include "tests/support/loopback_socket.h"
#include "whiteboard/screens/WBData.h"

using namespace zavrel::screens;
namespace ut = ui::testing;

namespace {

// Gives each test its own version string and a launch() that brings the application up to its
// first screen. The launch decides between introduction and login by a flag stored under the
// version, so a test about something else sets that flag before it launches. The engine, its
// services, the stored defaults and the notification centre are reached as shared instances that
// outlive the delegate, so a test that changes them has to put them back.
class StartUp : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The counter belongs to the class, not to the fixture object, which is made anew for each
        // test. The first test of a run gets "7.0.1", the next "7.0.2", so a launch flag stored by
        // one does not decide the first screen of the other.
        version_ = "7.0." + std::to_string(++launches_);
    }
    // Returns a delegate that has finished launching; the caller holds it, and dropping it ends
    // that run, which is why tests with several launches reset one before they start the next. The
    // default of 1e12 free bytes lies far above the 250,000,000 limit, so only a test that passes
    // less sees the disk warning.
    std::shared_ptr<iZavrelAppDelegate> launch(const std::string& version, double freeBytes = 1e12) {
        auto d = std::make_shared<iZavrelAppDelegate>();
        d->setApplicationVersion(version);
        d->setUsesChatService(false);
        // Set before didFinishLaunching, since the disk check belongs to the launch: the low-disk
        // test finds its warning as soon as launch() returns. The lambda holds its own copy of the
        // number and so does not depend on the parameter's lifetime.
        d->setFreeDiskSpaceSource([freeBytes] { return freeBytes; });
        EXPECT_TRUE(d->didFinishLaunching());
        return d;
    }
    // The saved accounts, by name, in place of any others; the first is the current profile, with its
    // id and server stored, its password remembered or not and automatic sign-in on or off.
    void savedAccounts(const std::vector<std::string>& names, const std::string& impi,
                       const std::string& server, bool remember, bool autoLogin) {
        // The names must not be empty, as front() below is undefined on an empty vector.
        auto engine = zavrel::engine::NgnEngine::getInstance();
        auto profiles = engine->getProfileService();
        for (const auto& name : profiles->getProfiles())
            profiles->removeProfile(name);
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            profiles->addProfile(*it);
        // Has to come before the settings below, which go to whichever profile is current. The
        // other names get none, and the sheet test relies on that for its second row.
        engine->setProfile(names.front());
        config()->setStringWithKey("IDENTITY_IMPI", impi);
        config()->setStringWithKey("NETWORK_SERVER", server);
        config()->setBoolWithKey("REMEMBER_IDENTITY_PASSWORD", remember);
        config()->setBoolWithKey("AutoLogin", autoLogin);
    }
    // The version the test launches with, and the ending of its "HasLaunchedOnce_" key.
    std::string version_;
    static inline int launches_ = 0;
};

// Three launches in a row: a version not seen before, the same one again, and the version with a
// "1" appended, which has no flag of its own. Between them only the stored flag carries over, as
// each delegate is dropped before the next is made.
TEST_F(StartUp, FirstLaunchOfAVersionShowsTheIntroductionThenTheLogin) {
    auto d = launch(version_);
    ASSERT_TRUE(d->window());
    // The cast gives null when any other screen is the root, so the ASSERT stops the test before
    // intro is dereferenced.
    auto* intro = dynamic_cast<IntroducViewController*>(d->window()->rootViewController().get());
    ASSERT_TRUE(intro) << "the introduction takes the main window";
    EXPECT_FALSE(d->loginViewController()->isShown());
    // Checked before Done is pressed: the flag is stored while the introduction is still on
    // screen, not when it is dismissed.
    EXPECT_TRUE(
        zavrel::foundation::UserDefaults::standardUserDefaults().boolForKey("HasLaunchedOnce_" + version_));
    expectLooksLikeReference(*intro->view(), "introduction");

    // Done both hands the main window back to the tab bar and brings up the login screen, without
    // another launch.
    intro->onDoneButtonPressed();
    EXPECT_TRUE(d->loginViewController()->isShown());
    EXPECT_EQ(d->window()->rootViewController(), d->tabBarControllerPtr());
    expectLooksLikeReference(*d->loginViewController()->view(), "login");
    d.reset();

    // The same version again: straight to the login screen.
    auto again = launch(version_);
    EXPECT_EQ(again->window()->rootViewController(), again->tabBarControllerPtr());
    EXPECT_TRUE(again->loginViewController()->isShown());
    again.reset();

    // An update: the introduction once more.
    auto updated = launch(version_ + "1");
    EXPECT_TRUE(dynamic_cast<IntroducViewController*>(updated->window()->rootViewController().get()));
}

TEST_F(StartUp, TypingLeavesTheLoginFormWhereItIs) {
    // Marks the version as launched before, so the launch goes straight to the login screen. It
    // must be stored before launch(), which reads it.
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    auto d = launch(version_);
    auto login = d->loginViewController();
    ASSERT_TRUE(login->isShown());
    // Measures the button in coordinates outside its own parents, so a move of the whole form
    // shows even though the button's frame within the form stays the same.
    auto buttonTop = [&] {
        return login->loginButton()->convertRect(login->loginButton()->bounds(), nullptr).y();
    };
    const double before = buttonTop();
    ut::tap(*login->userName());
    // Without the focus nothing would ask for a keyboard, and the unchanged position below would
    // prove nothing.
    ASSERT_TRUE(login->userName()->isFirstResponder());
    ut::wait(400); // longer than the form's move would take
    EXPECT_EQ(buttonTop(), before) << "no keyboard covers the form";
}

// The login screen comes up alone: the tabs behind it are built when a sign-in starts, and at once
// when its success comes before the main loop turned; a badge given before then shows on its tab.
TEST_F(StartUp, TheTabsWaitForASignInEvenOneThatSucceedsAtOnce) {
    using namespace zavrel::engine;
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    // One object with two uses: the count of history events, and, by its address, the tag that the
    // observer is registered and removed under. The lambda and the clean-up share ownership, so
    // the address stays valid until the observer is gone.
    auto historyEvents = std::make_shared<int>(0);
    center.addObserver(historyEvents.get(), kNgnHistoryEventArgs_Name,
                       [historyEvents](const zavrel::foundation::Notification&) { ++*historyEvents; });
    // The sign-in below turns automatic sign-in on, as a real one does, and the message stays in the
    // history: both go again for the next tests.
    struct CleanUp {
        std::shared_ptr<int> tag;
        std::shared_ptr<NgnHistoryEvent> unread;
        // A destructor does this work because a failed ASSERT returns from the test at once.
        // cleanUp is declared before d, so the delegate is destroyed first and these changes are
        // undone after the application has ended.
        ~CleanUp() {
            zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(tag.get());
            NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin", false);
            if (unread) NgnEngine::getInstance()->getHistoryService()->deleteEvent(unread);
        }
    } cleanUp{historyEvents, nullptr};
    auto d = launch(version_);
    ASSERT_TRUE(d->loginViewController()->isShown());
    // An unread message before anyone signed in: the Messages tab's count waits for the tab.
    const std::string text = "before the tabs";
    const auto unread = NgnHistoryEvent::createSMSEventWithStatus(
        HistoryEventStatus_Incoming, "01005", std::vector<uint8_t>(text.begin(), text.end()), "text/plain");
    // Handed over before the event is added, so that a failure in the wait below still removes it
    // from the history.
    cleanUp.unread = unread;
    NgnEngine::getInstance()->getHistoryService()->addEvent(unread);
    // Waits until the history has announced the message, then lets the main loop run what was
    // posted. Only after that does "not built" mean that the message left the tabs alone, and not
    // that it had yet to arrive.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return *historyEvents > 0; }, 5000));
    QApplication::processEvents();
    EXPECT_FALSE(d->isTabBarBuilt()) << "nothing built the tabs behind the login screen";
    for (ui::Window* shown : ui::Window::windows())
        EXPECT_FALSE(dynamic_cast<ui::TabBarController*>(shown->rootViewController().get()));

    // Registering and registered with no turn of the main loop between.
    for (int type : {REGISTRATION_INPROGRESS, REGISTRATION_OK})
        center.postNotificationName(kNgnRegistrationEventArgs_Name,
                                    std::make_shared<NgnRegistrationEventArgs>(0, type, 200, "OK"));
    // Read straight after the two posts with no event processed between, so the tabs must have
    // been built inside the notification's handler. A build left to the main loop would fail here.
    EXPECT_TRUE(d->isTabBarBuilt());
    // Hiding the login screen may take some turns of the loop, unlike the build above, so this
    // waits for up to five seconds.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !d->loginViewController()->isShown(); }, 5000));
    auto tabs = d->tabBarControllerPtr();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(d->window()->rootViewController(), tabs);
    EXPECT_EQ(ui::Window::keyWindow(), d->window());
    EXPECT_FALSE(d->window()->isHidden());
    EXPECT_EQ(tabs->selectedIndex(), 1) << "Contacts, as after every sign-in";
    // Starts as a word no badge would hold, so a missing Messages tab fails with "none" and can be
    // told from a tab whose badge is not set.
    std::string messagesBadge = "none";
    for (const auto& vc : tabs->viewControllers())
        if (vc->tabBarItem().title() == "Messages") messagesBadge = vc->tabBarItem().badgeValue();
    EXPECT_EQ(messagesBadge, "1");
    // The registration task posted on the way finds the tabs built and changes nothing.
    QApplication::processEvents();
    // Compares the controllers themselves: a second build would give another object, and lose the
    // selection and the badge with it.
    EXPECT_EQ(d->tabBarControllerPtr(), tabs);
}

TEST_F(StartUp, TheTabBarKeepsSixTabsAndSelectsContacts) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    auto d = launch(version_);
    // Asking for the tab bar has to yield it here although no sign-in has started.
    auto* tabs = d->tabBarController();
    ASSERT_TRUE(tabs);
    std::vector<std::string> titles;
    for (const auto& vc : tabs->viewControllers())
        titles.push_back(vc->tabBarItem().title());
    // Order matters as well as content: index 1 below is Contacts and index 5 is Settings, and the
    // loop pairs each title with the controller at the same index.
    EXPECT_EQ(titles, (std::vector<std::string>{"Messages", "Contacts", "Keypad", "Meetings", "Push to Talk",
                                                "Settings"}));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    // Each tab is a navigation controller; Contacts opens the contact list, the tabs of later parts of
    // the application are empty screens with their titles.
    for (int i = 0; i < 5; ++i) {
        // The ASSERTs come before each use of the cast result, since a tab of another kind gives
        // null. The sixth tab is left to the end of the test, where it is opened by selecting it.
        auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[size_t(i)].get());
        ASSERT_TRUE(nav);
        if (titles[size_t(i)] == "Contacts") {
            auto* list = dynamic_cast<zavrel::contacts::BuddyListContact*>(nav->topViewController());
            ASSERT_TRUE(list) << "the Contacts tab opens the contact list";
            EXPECT_TRUE(list->makeAddContactScreen) << "its add-contact screen is wired";
            continue;
        }
        if (titles[size_t(i)] == "Messages") {
            EXPECT_TRUE(
                dynamic_cast<zavrel::screens::chat::MessagesViewController*>(nav->topViewController()))
                << "the Messages tab opens the chats list";
            continue;
        }
        if (titles[size_t(i)] == "Keypad") {
            EXPECT_TRUE(dynamic_cast<zavrel::dialer::NumpadViewController*>(nav->topViewController()))
                << "the Keypad tab opens the dialer";
            continue;
        }
        if (titles[size_t(i)] == "Meetings") {
            EXPECT_TRUE(dynamic_cast<zavrel::meetings::MeetingRoomsController*>(nav->topViewController()))
                << "the Meetings tab opens the meeting list";
            continue;
        }
        if (titles[size_t(i)] == "Push to Talk") {
            EXPECT_TRUE(dynamic_cast<zavrel::screens::ImageConTactViewController*>(nav->topViewController()))
                << "the fifth tab opens the meeting start screen";
            continue;
        }
        EXPECT_EQ(nav->topViewController()->title(), titles[size_t(i)]);
        EXPECT_TRUE(nav->topViewController()->view()->subviews().empty());
    }
    d->loginViewController()->hide();
    // Saved to look at, not yet compared: the tab bar still lacks its icons and its "More" item.
    saveSnapshot(*d->window(), "tabbar_contacts");
    // A person taps the Settings tab: the settings screen of this application.
    tabs->setSelectedIndex(5);
    auto* settings = dynamic_cast<ui::NavigationController*>(tabs->selectedViewController());
    ASSERT_TRUE(settings);
    // Settings has content of its own, so its view must have subviews.
    EXPECT_NE(settings->topViewController()->view()->subviews().size(), 0u);
    saveSnapshot(*d->window(), "tabbar_settings");
}

TEST_F(StartUp, TheNetworkSetsTheCallBandwidthAndAStartedStackTurnsTheSpeakerOn) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    auto d = launch(version_);
    d->loginViewController()->hide();
    auto engine = zavrel::engine::NgnEngine::getInstance();
    auto network = engine->getNetworkService();
    // The network service is shared by the whole run, so its real state is kept here and put back
    // after the cases.
    const int flags = network->getReachability(), type = network->getNetworkType();
    // On for the mobile case and off again once the table is done.
    config()->setBoolWithKey("NETWORK_USE_3G", true);
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    struct Case {
        int networkType, flags;
        // In the first two cases the level before differs from the one expected after, so a
        // handler that did nothing would fail. In the unreachable case both are tmedia_bl_hight, a
        // level neither of the other cases ends with, so a change to either of their results would
        // show.
        tmedia_bandwidth_level_t before, after;
    } cases[] = {
        {zavrel::engine::kNgnNetworkTypeWiFi, zavrel::engine::kNgnReachabilityReachable, tmedia_bl_low,
         tmedia_bl_unrestricted},
        {zavrel::engine::kNgnNetworkTypeMobile,
         zavrel::engine::kNgnReachabilityReachable | zavrel::engine::kNgnReachabilityTransientConnection,
         tmedia_bl_unrestricted, tmedia_bl_medium},
        // Unreachable: the level stays as it was.
        {zavrel::engine::kNgnNetworkTypeNone, 0, tmedia_bl_hight, tmedia_bl_hight},
    };
    for (const Case& c : cases) {
        // The starting level, the type and the flags all have to be in place before the post,
        // because the level is read straight after it: the handler does its work within the post,
        // from the state the service holds then.
        tmedia_defaults_set_bandwidth_level(c.before);
        network->setNetworkType(c.networkType);
        network->setNetworkReachability(c.flags);
        center.postNotificationName(zavrel::engine::kNgnNetworkEventArgs_Name,
                                    std::make_shared<zavrel::engine::NgnNetworkEventArgs>(0));
        EXPECT_EQ(tmedia_defaults_get_bandwidth_level(), c.after) << c.networkType;
    }
    network->setNetworkType(type);
    network->setNetworkReachability(flags);
    // The last case leaves tmedia_bl_hight behind, so the level is set again for the tests that
    // follow.
    tmedia_defaults_set_bandwidth_level(tmedia_bl_unrestricted);
    config()->setBoolWithKey("NETWORK_USE_3G", false);

    // The speaker comes on when the stack has started, and only then.
    auto sound = engine->getSoundService();
    // Switched off first, so that the check after the stop event sees a speaker left alone and the
    // one after the start event sees it turned on.
    sound->setSpeakerEnabled(false);
    center.postNotificationName(
        zavrel::engine::kNgnStackEventArgs_Name,
        std::make_shared<zavrel::engine::NgnStackEventArgs>(zavrel::engine::STACK_STOP_OK, ""));
    EXPECT_FALSE(sound->isSpeakerEnabled());
    center.postNotificationName(
        zavrel::engine::kNgnStackEventArgs_Name,
        std::make_shared<zavrel::engine::NgnStackEventArgs>(zavrel::engine::STACK_START_OK, ""));
    EXPECT_TRUE(sound->isSpeakerEnabled());
}

TEST_F(StartUp, ARegistrationEventWhileSignedOutMarksTheWhiteboardLoggedOut) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    auto d = launch(version_);
    d->loginViewController()->hide();
    auto sip = zavrel::engine::NgnEngine::getInstance()->getSipService();
    // A precondition: the test is about an event that arrives while the engine itself holds no
    // registration, so it stops if an earlier test left one.
    ASSERT_EQ(sip->getRegistrationState(), zavrel::engine::CONN_STATE_NONE);
    // A fresh instance, so that a logged-out mark set earlier cannot pass for the one expected
    // below. The reset at the end keeps this test's mark from later ones.
    zavrel::whiteboard::WBData::resetInstance();
    // Given a value after the launch, so that the empty string found below comes from the event's
    // handler.
    config()->setStringWithKey("CallAfterLogin", "1002");
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    center.postNotificationName(zavrel::engine::kNgnRegistrationEventArgs_Name,
                                std::make_shared<zavrel::engine::NgnRegistrationEventArgs>(
                                    0, zavrel::engine::UNREGISTRATION_OK, 200, "OK"));
    EXPECT_TRUE(zavrel::whiteboard::WBData::getInstance().isLogOut);
    EXPECT_EQ(config()->getStringWithKey("CallAfterLogin"), "");
    zavrel::whiteboard::WBData::resetInstance();
}

// Taps a button on the toolbar of the saved-accounts sheet.
void tapSheetButton(LoginViewController& login, const std::string& title) {
    // A failed ASSERT in this function returns from it alone: the calling test records the failure
    // and carries on with its next line. The sheet is looked up on each call, as it exists only
    // while it is open.
    auto* sheet = login.profileSheet();
    ASSERT_TRUE(sheet) << "no saved-accounts sheet for " << title;
    auto item = sheet->itemTitled(title);
    // The item must be on screen as well as in the toolbar, because the tap goes to the view that
    // shows it.
    ASSERT_TRUE(item && item->shownView()) << title;
    ut::tap(*item->shownView());
}

TEST_F(StartUp, DeletingASavedAccountAsksFirst) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    auto profiles = zavrel::engine::NgnEngine::getInstance()->getProfileService();
    // Added last, so it heads the list, and the wheel shows it without being turned. The question
    // below can therefore name it.
    profiles->addProfile("01007@127.0.0.1:5060");
    auto d = launch(version_);
    auto* login = d->loginViewController();
    ASSERT_TRUE(login->isShown());
    // Reads the list anew on each call, so the same check serves before and after the deletion.
    auto saved = [&] {
        const auto list = profiles->getProfiles();
        return std::find(list.begin(), list.end(), "01007@127.0.0.1:5060") != list.end();
    };
    // "Delete" on the sheet asks about the account the wheel shows; "Cancel" keeps it.
    ut::tap(*login->profileButton());
    tapSheetButton(*login, "Delete");
    // The sheet closes as soon as Delete is tapped, before the question is answered. That is why
    // the second round has to open it again.
    EXPECT_FALSE(login->profileSheet());
    const auto asked = alertWith("Delete the saved account 01007@127.0.0.1:5060?");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->buttons, (std::vector<std::string>{"Cancel", "Delete"}));
    ASSERT_TRUE(ut::answerAlert("Cancel"));
    EXPECT_TRUE(saved());
    // Confirmed: gone.
    ut::tap(*login->profileButton());
    tapSheetButton(*login, "Delete");
    ASSERT_TRUE(ut::answerAlert("Delete"));
    EXPECT_FALSE(saved());
}

TEST_F(StartUp, ASavedAccountsUnreadableSettingsAreSaidOnceNamingWhereTheyAreKept) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    const std::string profile = "01008@127.0.0.1:5060";
    zavrel::engine::NgnEngine::getInstance()->getProfileService()->addProfile(profile);
    // The path is worked out from the profile's name in the same way the settings are stored, so
    // the damaged file lies where the launch will look for it.
    const std::string file = zavrel::foundation::UserDefaults::pathForDomain(
        zavrel::engine::NgnConfigurationService::profileDomainName(profile));
    // Cut off in the middle of a string element, so it starts like a property list but cannot be
    // parsed as XML.
    const std::string bytes = "<?xml version=\"1.0\"?><plist><dict><key>IDENTITY_IMPI</key><string>01008";
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(file, bytes));

    auto d = launch(version_);
    ASSERT_TRUE(d->loginViewController()->isShown());
    // The empty login is explained, and the file is where the alert says.
    ASSERT_TRUE(waitForAlert("File set aside", 5000));
    const auto said = alertWith("File set aside");
    // The whole message is compared, because the path in it is what a person needs to find the
    // file: the original path with ".corrupt" added.
    EXPECT_EQ(said->message, "The settings could not be read (malformed XML property list), so an empty one "
                             "takes its place. The file is kept as:\n" +
                                 file + ".corrupt")
        << said->message;
    std::string kept;
    ASSERT_TRUE(zavrel::foundation::readFile(file + ".corrupt", kept));
    // The file is set aside byte for byte, so whatever could still be recovered from it is kept.
    EXPECT_EQ(kept, bytes);
    ASSERT_TRUE(ut::answerAlert("OK"));
}

// A remembered account that signs in by itself, whose saved passwords' file became junk meanwhile: the
// file is set aside, and said so; the login screen then waits for the password instead of signing in
// without it, whose "Login failed" would lie over that alert and hide why.
TEST_F(StartUp, ARememberedAccountWhosePasswordsFileIsJunkWaitsForThePasswordUnderTheAlertThatSaysWhy) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    // Both switches are on, remembered and automatic sign-in, so that only the missing password
    // can hold the sign-in back.
    savedAccounts({"01007@127.0.0.1:5071"}, "01007", "127.0.0.1:5071", true, true);
    const std::string passwords = zavrel::foundation::documentsDirectory() + "/keychain.plist";
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(passwords, "junk, not a property list"));
    struct CleanUp {
        std::string aside;
        // Also runs when an ASSERT ends the test early. Automatic sign-in left on would make later
        // launches try to sign in, and the file set aside would stay in the documents folder.
        ~CleanUp() {
            zavrel::engine::NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin",
                                                                                                false);
            std::remove(aside.c_str());
        }
    } cleanUp{passwords + ".corrupt"};

    auto d = launch(version_);
    auto* login = d->loginViewController();
    ASSERT_TRUE(login->isShown());
    ASSERT_TRUE(waitForAlert("File set aside", 5000));
    // rfind with position 0 can match only at the very start, so this tests a prefix and leaves
    // the reason and the path after it open.
    EXPECT_EQ(alertWith("File set aside")->message.rfind("The saved passwords could not be read", 0), 0u)
        << alertWith("File set aside")->message;
    // Gives a sign-in posted to the main loop its chance to start; without this turn the checks
    // below could pass just because it had not run yet.
    QApplication::processEvents();
    EXPECT_EQ(login->userName()->text(), "01007");
    EXPECT_EQ(login->password()->text(), "");
    // The button is disabled while a sign-in runs, so an enabled one shows that none was started.
    EXPECT_TRUE(login->loginButton()->isEnabled()) << "a sign-in without its password started";
    const auto shown = ui::AlertView::visibleAlerts();
    ASSERT_FALSE(shown.empty());
    // The last of the visible alerts is the one on top.
    EXPECT_EQ(shown.back()->title(), "File set aside") << "another alert lies over it";
    EXPECT_FALSE(alertWith("Login failed"));
    ASSERT_TRUE(ut::answerAlert("OK"));
}

TEST_F(StartUp, TheSavedAccountsSheetFillsTheFormFromTheAccountChosen) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    // One account with stored settings, one known only by its name.
    savedAccounts({"01009@127.0.0.1:5070", "01008@10.0.0.9"}, "01009", "127.0.0.1:5070", false, false);
    auto d = launch(version_);
    auto* login = d->loginViewController();
    ASSERT_TRUE(login->isShown());
    // Unlike the values of either account, so any filling of the form by the sheet shows up in the
    // checks.
    login->userName()->setText("typed");
    login->domain()->setText("typed.example");

    ut::tap(*login->profileButton());
    auto* sheet = login->profileSheet();
    ASSERT_TRUE(sheet);
    ui::PickerView& wheel = *sheet->wheel();
    ASSERT_EQ(wheel.numberOfRowsInComponent(0), 2);
    EXPECT_EQ(sheet->titleForRow(wheel, 0, 0), "01009@127.0.0.1:5070");
    EXPECT_EQ(sheet->titleForRow(wheel, 1, 0), "01008@10.0.0.9");
    EXPECT_TRUE(sheet->itemTitled("Users"));
    expectLooksLikeReference(*login->view(), "login_saved_accounts");

    // Cancel leaves the form as typed; so does a tap on the dimmed screen.
    tapSheetButton(*login, "Cancel");
    EXPECT_FALSE(login->profileSheet());
    ut::tap(*login->profileButton());
    // The point lies near the top of the master view, on the dimmed part outside the sheet itself.
    ut::tap(*login->profileSheet()->masterView(), ui::Point{160, 40});
    EXPECT_FALSE(login->profileSheet());
    EXPECT_EQ(login->userName()->text(), "typed");
    EXPECT_EQ(login->domain()->text(), "typed.example");

    // The second row has no settings of its own: its name fills the form.
    ut::tap(*login->profileButton());
    // Taken from the sheet just opened: the earlier reference belonged to one that has closed
    // since and must not be used any more.
    ui::PickerView& again = *login->profileSheet()->wheel();
    ut::tap(again, again.rectForRow(1, 0).center());
    tapSheetButton(*login, "Done");
    EXPECT_FALSE(login->profileSheet());
    EXPECT_EQ(login->pickedProfile(), "01008@10.0.0.9");
    EXPECT_EQ(login->userName()->text(), "01008");
    EXPECT_EQ(login->domain()->text(), "10.0.0.9");
    // With nothing stored for the account the switch comes out on. The first account, stored with
    // remember as false, turns it off again below.
    EXPECT_TRUE(login->remem()->isOn());

    // The first row's own settings fill it back.
    ut::tap(*login->profileButton());
    // The wheel is not touched this time: a newly opened sheet stands on its first row, whichever
    // account was chosen before.
    tapSheetButton(*login, "Done");
    EXPECT_EQ(login->pickedProfile(), "01009@127.0.0.1:5070");
    EXPECT_EQ(login->userName()->text(), "01009");
    EXPECT_EQ(login->domain()->text(), "127.0.0.1:5070");
    EXPECT_FALSE(login->remem()->isOn());
}

TEST_F(StartUp, WithNoSavedAccountTheSheetIsEmptyAndDoneChangesNothing) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    auto profiles = zavrel::engine::NgnEngine::getInstance()->getProfileService();
    // Accounts left by other tests would fill the wheel, so the list is emptied before the launch.
    for (const auto& name : profiles->getProfiles())
        profiles->removeProfile(name);
    auto d = launch(version_);
    auto* login = d->loginViewController();
    ASSERT_TRUE(login->isShown());
    login->userName()->setText("typed");
    ut::tap(*login->profileButton());
    ASSERT_TRUE(login->profileSheet());
    EXPECT_EQ(login->profileSheet()->wheel()->numberOfRowsInComponent(0), 0);
    EXPECT_FALSE(login->profileSheet()->wheel()->isUserInteractionEnabled());
    tapSheetButton(*login, "Delete");
    // With no row there is no account to ask about, so Delete must not raise its question.
    EXPECT_FALSE(alertWith("Delete the saved account"));
    ut::tap(*login->profileButton());
    tapSheetButton(*login, "Done");
    EXPECT_FALSE(login->profileSheet());
    // The picked name stays empty and the typed text stays in place: Done without a row counts as
    // no choice.
    EXPECT_EQ(login->pickedProfile(), "");
    EXPECT_EQ(login->userName()->text(), "typed");
}

TEST_F(StartUp, TheLaunchLogsTheCrashReportOfAnEarlierRun) {
    const std::string folder = zavrel::crash::crashReportsDirectory(zavrel::foundation::documentsDirectory());
    std::filesystem::create_directories(folder);
    const std::string report = folder + "/crash-1700000000-4242.txt";
    // The stream is a temporary, closed at the end of this statement, so the report is complete on
    // disk before the launch looks for it.
    std::ofstream(report) << "zavrel 7.0.0\nsignal 11 (SIGSEGV)\n";
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    auto d = launch(version_);
    // A report is marked as logged by renaming it, with ".logged" added to its name. The folder's
    // list of unlogged reports must then be empty, so the renamed file does not count as new and
    // is not logged again at the next launch.
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_TRUE(std::filesystem::exists(report + ".logged"));
    EXPECT_TRUE(zavrel::crash::unloggedCrashReports(zavrel::foundation::documentsDirectory()).empty());
}

// Nine tabs lose the fifth, sixth and eighth; eleven lose the same three and keep the tenth and
// eleventh. The short lists of four and five check that the filter copes with positions that do
// not exist.
TEST(TabFilter, KeepsTheFirstFourTheSeventhAndTheNinthAndLater) {
    struct Case {
        size_t count;
        std::vector<size_t> kept; // 1-based positions
    } cases[] = {
        {9, {1, 2, 3, 4, 7, 9}}, {4, {1, 2, 3, 4}}, {5, {1, 2, 3, 4}}, {11, {1, 2, 3, 4, 7, 9, 10, 11}}};
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<ui::ViewController>> tabs;
        for (size_t i = 1; i <= c.count; ++i) {
            tabs.push_back(std::make_shared<ui::ViewController>());
            // The title carries the position, so the result can be read back as numbers after the
            // filter has closed the gaps.
            tabs.back()->setTitle(std::to_string(i));
        }
        std::vector<size_t> kept;
        for (const auto& t : filterTabs(tabs))
            kept.push_back(std::stoul(t->title()));
        EXPECT_EQ(kept, c.kept) << c.count << " tabs";
    }
}

// The rows sit on both sides of the steps: 10 still gives 10 seconds and 11 gives 20, 30 gives 30
// and 31 gives 60. From 61 on the pause stays at 300 seconds, and the count of 1 << 30 checks that
// a huge value neither overflows nor leaves that limit.
TEST(RegistrationWatchdog, RetryPausesGrowAndStayBounded) {
    const std::pair<int, double> table[] = {{0, 2},    {1, 2},    {2, 10},    {10, 10},      {11, 20},
                                            {20, 20},  {21, 30},  {30, 30},   {31, 60},      {41, 120},
                                            {51, 240}, {61, 300}, {500, 300}, {1 << 30, 300}};
    for (const auto& [count, seconds] : table)
        EXPECT_EQ(iZavrelAppDelegate::retryIntervalForCount(count), seconds) << count;
}

TEST(DiskSpace, FormatsAndThreshold) {
    // The units are powers of two, with two decimals. One byte short of 1 << 20 is still written
    // in bytes, as 1048575.00, so there is no step for kilobytes between.
    EXPECT_EQ(DiskInfo::memoryFormatter(int64_t(1) << 30), "1.00 GB");
    EXPECT_EQ(DiskInfo::memoryFormatter((int64_t(1) << 20) - 1), "1048575.00 bytes");
    EXPECT_EQ(DiskInfo::memoryFormatter(int64_t(1) << 20), "1.00 MB");
    // The limit is decimal, 250,000,000 bytes, and is itself enough space: only a value below it
    // is low.
    EXPECT_FALSE(DiskInfo::isLow(250000000));
    EXPECT_TRUE(DiskInfo::isLow(249999999));
    // These two read the real disk of the machine, so only relations that hold on any disk can be
    // checked.
    EXPECT_GT(DiskInfo::freeDiskSpaceInBytes(), 0.f);
    EXPECT_GE(DiskInfo::totalDiskSpaceInBytes(), DiskInfo::freeDiskSpaceInBytes());
}

TEST_F(StartUp, LowDiskWarningComesOncePerLaunchAndStartingAgainResetsItsState) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    const std::string text = "The disk space is lower than 250M, please clean up disk to free space!";
    auto d = launch(version_, 1e6);
    ASSERT_TRUE(alertWith(text));
    auto tabs = d->tabBarControllerPtr();
    // Set after the launch, so its clearing below can only come from the second start sequence.
    config()->setStringWithKey("CallAfterLogin", "1002");
    // Activation runs the start sequence again: no second warning, the same tab bar, the call target
    // cleared, the login screen not shown twice.
    ui::clearAlertLog();
    d->startApplication();
    // The alert log was emptied just before, so a match here would have to be a new warning.
    EXPECT_FALSE(alertWith(text));
    EXPECT_EQ(d->tabBarControllerPtr(), tabs);
    EXPECT_EQ(config()->getStringWithKey("CallAfterLogin"), "");
    EXPECT_EQ(d->backRetryCount(), 0);
    d.reset();
    // Enough space: no warning.
    ui::clearAlertLog();
    // Exactly the limit, the smallest amount that must not warn. It takes a new delegate, since
    // the one above has already given its warning and would stay silent anyway.
    auto roomy = launch(version_, 250000000);
    EXPECT_FALSE(alertWith(text));
}

// A data folder that cannot be reached (its place lies under a file) is told as such, by its name and
// the system's reason; its free space, which cannot be measured there (0), is no low-disk warning.
TEST_F(StartUp, ADataFolderThatCannotBeReachedIsToldByNameAndNotAsALowDisk) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_" + version_, true);
    // A regular file stands where a folder would be needed, so creating anything below it fails
    // with "Not a directory", whatever rights the user running the test has.
    const std::string file = zavrel::test::makeTempDir("unreachable") + "/a-file";
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(file, "not a folder"));
    const std::string folder = file + "/zavrel";
    // Copied into a string before the variable is changed, because the pointer from getenv may not
    // outlive the setenv below.
    const std::string home = std::getenv("ZAVREL_HOME") ? std::getenv("ZAVREL_HOME") : "";
    setenv("ZAVREL_HOME", folder.c_str(), 1);
    auto d = launch(version_, 0);
    // Put back right after the launch, so the rest of the run finds its own data folder again. The
    // checks below need only the alerts already raised.
    setenv("ZAVREL_HOME", home.c_str(), 1);
    const auto told = alertWith("The data folder " + folder + " cannot be reached (Not a directory)");
    EXPECT_TRUE(told);
    EXPECT_FALSE(alertWith("The disk space is lower than 250M"));
}

// Version check ---------------------------------------------------------------------------------------

TEST(VersionReply, ReadsVersionAndTheWholeDownloadAddress) {
    // One byte for the major number, one for the minor and the low 16 bits for the rest: 1.2.3
    // becomes 16777216 + 131072 + 3 = 16908291.
    const int32_t v123 = (1 << 24) + (2 << 16) + 3;
    // The cases fix the parser's rules. A line is split at its first "=" only, so an address keeps
    // its own "a=1&b=2"; names match in any case and spaces around names and values are dropped;
    // the later of two Version lines wins; a line without "=" is ignored. A missing entry gives
    // nullopt, which differs from a version of 0.
    struct Case {
        std::string text;
        std::optional<int32_t> version;
        std::optional<std::string> url;
    } cases[] = {
        {"Version=" + std::to_string(v123) + "\r\nDownloadUrl=http://dl.test/get?a=1&b=2\r\n", v123,
         "http://dl.test/get?a=1&b=2"},
        {" version = 5 \r\n downloadurl = http://x/=y= ", 5, "http://x/=y="},
        {"DownloadUrl=http://only.test/", std::nullopt, "http://only.test/"},
        {"Version=1\r\nVersion=2", 2, std::nullopt},
        {"garbage\r\nno equals here", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const VersionReply r = parseVersionReply(c.text);
        EXPECT_EQ(r.version, c.version) << c.text;
        EXPECT_EQ(r.downloadUrl, c.url) << c.text;
    }
    EXPECT_EQ(packVersion("1.2.3"), v123);
    EXPECT_EQ(versionText(v123), "1.2.3");
    // Parts that are not given count as zero, so "2" packs like "2.0.0".
    EXPECT_EQ(packVersion("2"), 2 << 24);
    EXPECT_EQ(versionClientId("org.zavrel.zavrel", ""), "zavrel.izavrel");
    // For another application's id the suffix is joined on with a dot.
    EXPECT_EQ(versionClientId("com.other.app", "pro"), "com.other.app.pro");
}

// Adds a local HTTP server to the start-up fixture and points the default settings at it. A test
// sets the reply, triggers a check and can then read which client ids were asked for.
class VersionCheck : public StartUp {
protected:
    void SetUp() override {
        StartUp::SetUp();
        ASSERT_TRUE(server_.ok());
        // The handler reads reply_ when a request arrives, so a test may change the answer between
        // two checks. It runs apart from the test's own code, hence the lock around everything the
        // two share.
        server_.route("/service/checkversion.php", [this](const zavrel::test::HttpRequest& r) {
            std::lock_guard lock(mutex_);
            clients_.push_back(r.query("Client"));
            return zavrel::test::HttpReply{200, {{"Content-Type", "text/plain"}}, reply_};
        });
        useDefaultSettings({{"NETWORK_WEBSERVER", server_.base()}});
    }
    void TearDown() override {
        // The real defaults return before the base class cleans up, so no later test asks a server
        // that is gone with this fixture.
        useRealDefaultSettings();
        StartUp::TearDown();
    }
    void setReply(std::string r) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(r);
    }
    zavrel::test::HttpServer server_;
    // Guards reply_ and clients_, which the request handler and the test both use.
    std::mutex mutex_;
    std::string reply_;
    std::vector<std::string> clients_;
};

TEST_F(VersionCheck, AsksTheConfiguredServerAndComparesVersions) {
    const std::string v123 = std::to_string((1 << 24) + (2 << 16) + 3);
    setReply("Version=" + v123 + "\r\nDownloadUrl=http://dl.test/zavrel?os=linux&v=1.2.3\r\n");
    std::string url;
    // Three results have to be told apart: the newer version's text, an empty string when the
    // server answered with nothing newer, and nullopt when no version was learnt. The download
    // address comes back through the second argument.
    EXPECT_EQ(fetchNewerVersion("1.2.2", url), "1.2.3");
    EXPECT_EQ(url, "http://dl.test/zavrel?os=linux&v=1.2.3");
    EXPECT_EQ(fetchNewerVersion("1.2.3", url), "");
    setReply("DownloadUrl=http://dl.test/other\r\n");
    // The reply names no version, yet its address is still taken over.
    EXPECT_EQ(fetchNewerVersion("1.2.2", url), std::nullopt);
    EXPECT_EQ(url, "http://dl.test/other");
    {
        std::lock_guard lock(mutex_);
        ASSERT_FALSE(clients_.empty());
        EXPECT_EQ(clients_.front(), "zavrel.izavrel");
    }
    // No server: nothing offered, the built-in page.
    useDefaultSettings({{"NETWORK_WEBSERVER", "http://127.0.0.1:1"}});
    // Nothing is expected to listen on port 1, so the connection is refused at once. The address
    // then falls back to the configured server's own "/download", replacing the one left in url by
    // the call before.
    EXPECT_EQ(fetchNewerVersion("1.2.2", url), std::nullopt);
    EXPECT_EQ(url, "http://127.0.0.1:1/download");
}

TEST_F(VersionCheck, ActivationOffersTheUpdateAndUpdateNowOpensTheDownload) {
    // This test launches as 1.2.2 so that the server's 1.2.3 is newer; the flag therefore belongs
    // to that version and not to version_.
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_1.2.2", true);
    setReply("Version=" + std::to_string((1 << 24) + (2 << 16) + 3) +
             "\r\nDownloadUrl=http://dl.test/z?x=1\r\n");
    auto d = launch("1.2.2");
    d->applicationDidBecomeActive();
    // The check runs in the background after activation, so the offer has to be waited for.
    ASSERT_TRUE(waitForAlert("System Update"));
    auto offer = alertWith("System Update");
    EXPECT_EQ(offer->message, "Found a new version, are you sure to update?\nThe new version: 1.2.3");
    EXPECT_EQ(offer->buttons, (std::vector<std::string>{"No", "Update Now"}));
    // True only while the offer is open; answering it clears the mark, as checked below.
    EXPECT_TRUE(d->isShowingUpdateAlert());
    ASSERT_TRUE(ut::answerAlert("Update Now"));
    auto opened = ui::Application::sharedApplication().openedURLs();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "http://dl.test/z?x=1");
    EXPECT_FALSE(d->isShowingUpdateAlert());
    // Within the twelve hours no second check runs.
    ui::clearAlertLog();
    d->applicationDidBecomeActive();
    // An absent alert proves something only after time has passed: the loop turns for 300 ms, in
    // which a second check against this local server could have brought its offer.
    zavrel::test::processEventsFor(300);
    EXPECT_FALSE(alertWith("System Update"));
}

// A check whose server has not answered yet ends with the application: its connection is closed as the
// delegate goes, not left open until the request's timeout on a thread still running at the exit.
TEST_F(VersionCheck, AnUnansweredCheckEndsWithTheApplication) {
    // A listening socket that never sends a reply. The check can connect and send its request, and
    // then stays waiting for as long as the test needs.
    const int silent = zavrel::test::bindLoopback(SOCK_STREAM);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(::listen(silent, 1), 0);
    useDefaultSettings(
        {{"NETWORK_WEBSERVER", "http://127.0.0.1:" + std::to_string(zavrel::test::boundPort(silent))}});

    auto d = launch("1.2.2");
    d->applicationDidBecomeActive();
    pollfd waiting{silent, POLLIN, 0};
    // Blocks for up to 20 s without turning the main loop, so the check has to connect from
    // another thread.
    ASSERT_EQ(::poll(&waiting, 1, 20000), 1) << "the check never connected";
    const int check = ::accept(silent, nullptr, nullptr);
    ASSERT_GE(check, 0);
    // Destroyed while the request is still waiting for its answer, the moment this test is about.
    d.reset();

    // Well within the request's own 20 s: the close comes from the delegate's end, not the timeout.
    pollfd closing{check, POLLIN, 0};
    char bytes[4096];
    bool closed = false;
    while (!closed && ::poll(&closing, 1, 10000) == 1) {
        // The request's own bytes may still be unread and come first; they are thrown away. Then
        // recv gives 0 for an orderly close or -1 for a reset, and either counts as closed. If
        // nothing more comes for ten seconds the loop ends with closed still false.
        const ssize_t n = ::recv(check, bytes, sizeof bytes, 0);
        closed = n <= 0;
    }
    EXPECT_TRUE(closed) << "the check's connection outlived the application";
    ::close(check);
    ::close(silent);
}

TEST_F(StartUp, AboutShowsVersionAndBuildDate) {
    // The screen takes both texts as arguments, so no launch is needed. The build date has two
    // spaces before a one-digit day, the form the __DATE__ macro uses.
    auto about = std::make_shared<AboutViewController>("1.4.0", "Jan  6 2016");
    ut::ensureShown(*about->view());
    EXPECT_EQ(about->title(), "About");
    // Only the beginning is compared, including the space before the first line break; whatever
    // follows these two lines is left open.
    EXPECT_EQ(about->inforView()->text().rfind("Version: 1.4.0 \nBuild: Jan  6 2016\n", 0), 0u);
    EXPECT_EQ(about->btnDone()->title(), "Done");
    expectLooksLikeReference(*about->view(), "about");
}

} // namespace
