// Signing in as a person does, against real peers: kamailio (digest authentication, any user's
// password "secret") for the SIP registration and prosody with the operator's additions for the chat
// service's log-in. The login screen is typed into and tapped; what it shows, what the configuration
// and the keychain keep, the registration watchdog and the logout from the settings tab are read back.
#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <fstream>
#include <sqlite3.h>
#include <sstream>

#include "engine/services/DataApp.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnProfileService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "messaging/XMPPService.h"
#include "platform/av/AudioPlayer.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/SettingsView.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/screens/startup/shell_fixture.h"
#include "tests/support/peers.h"
#include <cstdio>
#include <ctime>

using namespace zavrel::screens;
using zavrel::engine::NgnEngine;
using zavrel::test::PeerProcess;
using zavrel::test::waitUntil;
namespace ut = ui::testing;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every preference file of the home folder, concatenated.
std::string allPreferences() {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(zavrel::foundation::preferencesDirectory()))
        all += readFile(e.path().string());
    return all;
}

class SignIn : public shelltest::ShellTest {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // Every authenticated REGISTER is logged, so that a test can count them.
        auto options = zavrel::test::peers::kamailioWithDigestAuth();
        std::string& cfg = options.files["kamailio.cfg"];
        const std::string save = "if (!save(\"location\"))";
        cfg.replace(cfg.find(save), 0,
                    "xlog(\"L_ALERT\", \"zavrel-test: REGISTER $fU token=$hdr(X-Token)\\n\"); ");
        // An account the registrar does not know, answered as the local registrar answers it.
        const std::string reg = "if (is_method(\"REGISTER\")) {";
        cfg.replace(cfg.find(reg) + reg.size(), 0,
                    " if ($fU == \"09999\") { sl_send_reply(\"403\", \"Unknown account\"); exit; }");
        kamailio_ = PeerProcess::start(options, &error).release();
        ASSERT_TRUE(kamailio_) << error;
        xmpp_ = zavrel::test::fixtures::startXmppOperator({}, &error).release();
        ASSERT_TRUE(xmpp_) << error;
        for (const char* user : {"01001", "01002"})
            ASSERT_TRUE(zavrel::test::fixtures::addXmppUser(*xmpp_, user, "sip", "secret", &error)) << error;
    }
    static void TearDownTestSuite() {
        delegate_.reset();
        delete kamailio_;
        delete xmpp_;
        kamailio_ = nullptr;
        xmpp_ = nullptr;
    }
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(kamailio_ && xmpp_);
        server_ = "127.0.0.1:" + std::to_string(kamailio_->port());
        // The test server has no TLS: a plain stream is allowed explicitly.
        // The web API on a closed loopback port: the placeholder host is never looked up.
        useDefaultSettings({{"NETWORK_WEBSERVER", "http://127.0.0.1:1"},
                            {"NETWORK_XMPP_SERVER", "127.0.0.1"},
                            {"NETWORK_XMPP_SERVER_PORT", zavrel::foundation::Value(int64_t(xmpp_->port()))},
                            {"NETWORK_XMPP_ALLOW_PLAIN", zavrel::foundation::Value(true)}});
        // Each test signs in by typing: a late answer to the last test's registration may have turned
        // automatic login on again, and the login screen would then sign that account in by itself, its
        // controls disabled while the test types.
        config()->setBoolWithKey("AutoLogin", false);
        // One application delegate for the process, as in the application.
        if (!delegate_) {
            zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_9.9.9", true);
            delegate_ = std::make_shared<iZavrelAppDelegate>();
            delegate_->setApplicationVersion("9.9.9");
            delegate_->setFreeDiskSpaceSource([] { return 1e12; });
            delegate_->didFinishLaunching();
        }
        ui::Application::sharedApplication().setDelegate(delegate_.get()); // reset by ShellTest
        login_ = delegate_->loginViewController();
        login_->show();
        ASSERT_TRUE(login_->isShown());
        ASSERT_TRUE(login_->loginButton()->isEnabled()) << "a sign-in is still running";
    }
    void TearDown() override {
        auto sip = NgnEngine::getInstance()->getSipService();
        sip->setAllowAutoLoginAfterOffline(false);
        sip->unRegisterIdentity();
        waitUntil([&] { return !sip->isRegistered() && sip->getRegistrationState() != 1; }, 10000);
        // The next test's login screen would otherwise sign this account in by itself as it appears,
        // its controls disabled while that runs.
        config()->setBoolWithKey("AutoLogin", false);
        ui::ProgressHUD::dismissAll();
        useRealDefaultSettings();
        ShellTest::TearDown();
    }

    void typeInto(ui::TextField* field, const std::string& text) {
        field->setText("");
        ut::tap(*field);
        ut::typeText(*field, text);
    }
    // What a person does: types the three fields, sets the switch, taps Login.
    void signIn(const std::string& user, const std::string& password, bool remember) {
        typeInto(login_->userName(), user);
        typeInto(login_->password(), password);
        typeInto(login_->domain(), server_);
        if (login_->remem()->isOn() != remember) ut::tap(*login_->remem());
        ASSERT_EQ(login_->remem()->isOn(), remember);
        ut::tap(*login_->loginButton());
    }
    // The same from the keyboard: Return goes from field to field, and in the last one signs in.
    void signInByReturn(const std::string& user, const std::string& password, bool remember) {
        if (login_->remem()->isOn() != remember) ut::tap(*login_->remem());
        typeInto(login_->userName(), user);
        ut::pressReturn(*login_->userName());
        ASSERT_TRUE(login_->password()->isFirstResponder());
        login_->password()->setText("");
        ut::typeText(*login_->password(), password);
        ut::pressReturn(*login_->password());
        ASSERT_TRUE(login_->domain()->isFirstResponder());
        login_->domain()->setText("");
        ut::typeText(*login_->domain(), server_);
        ut::pressReturn(*login_->domain());
    }
    static bool registered() {
        return waitUntil([] { return NgnEngine::getInstance()->getSipService()->isRegistered(); }, 20000);
    }
    static std::string keychainPassword(const std::string& profile) {
        return zavrel::foundation::Keychain::password("zavrel", profile + "/IDENTITY_PASSWORD").value_or("");
    }

    static inline PeerProcess* kamailio_ = nullptr;
    static inline PeerProcess* xmpp_ = nullptr;
    std::string server_;
    static inline std::shared_ptr<iZavrelAppDelegate> delegate_;
    LoginViewController* login_ = nullptr;
};

TEST_F(SignIn, WrongPasswordIsSaidThenTheRightOneSignsInToSipAndChat) {
    signIn("1001", "guess", true);
    // While the registration runs the controls are off and the overlay says so.
    EXPECT_TRUE(waitUntil([&] { return ui::ProgressHUD::isVisible(); }, 5000));
    EXPECT_EQ(ui::ProgressHUD::status(), "Login...");
    saveSnapshot(*login_->view(), "login_registering");
    ASSERT_TRUE(waitForAlert("Login failed", 20000)) << kamailio_->output();
    const auto fail = alertWith("Login failed");
    EXPECT_EQ(fail->message.rfind("The username or password is incorrect!", 0), 0u) << fail->message;
    EXPECT_TRUE(login_->isShown());
    EXPECT_TRUE(login_->loginButton()->isEnabled());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    saveSnapshot(*login_->view(), "login_failed");
    // The id typed as 1001 is used as 01001; the profile is "id@server".
    const std::string profile = "01001@" + server_;
    EXPECT_EQ(NgnEngine::getInstance()->profile(), profile);
    EXPECT_EQ(config()->getStringWithKey("IDENTITY_IMPI"), "01001");
    EXPECT_EQ(config()->getStringWithKey("NETWORK_SERVER"), server_);
    ut::answerAlert("OK");

    signIn("1001", "secret", true);
    ASSERT_TRUE(registered()) << kamailio_->output();
    EXPECT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
    EXPECT_TRUE(config()->getBoolWithKey("AutoLogin"));
    EXPECT_EQ(delegate_->tabBarController()->selectedIndex(), 1);
    // The chat service signs in with the same account.
    ASSERT_TRUE(delegate_->xmppService());
    EXPECT_TRUE(waitUntil([&] { return delegate_->xmppService()->connected(); }, 20000)) << xmpp_->output();
    EXPECT_EQ(delegate_->xmppService()->myJID(), "01001");
    saveSnapshot(*delegate_->window(), "signed_in");

    // Remembered: the password is in the keychain, and in no preference file.
    EXPECT_EQ(keychainPassword(profile), "secret");
    EXPECT_EQ(allPreferences().find("secret"), std::string::npos);
    EXPECT_EQ(allPreferences().find(zavrel::engine::NgnStringUtils::md5(std::string("secret"))),
              std::string::npos);
    EXPECT_EQ(config()->getStringWithKey("IDENTITY_PASSWORD_MD5"),
              zavrel::engine::NgnStringUtils::md5(std::string("secret")));
}

TEST_F(SignIn, AnAccountTheServerDoesNotKnowIsHeadedAsTheServerSaidIt) {
    signIn("9999", "secret", false);
    ASSERT_TRUE(waitForAlert("Login failed", 20000)) << kamailio_->output();
    // The server answered: the heading is not that it could not be reached.
    EXPECT_EQ(alertWith("Login failed")->message,
              "The username or password is incorrect!\r\n\r\nUnknown account");
    EXPECT_TRUE(login_->isShown());
    EXPECT_TRUE(login_->loginButton()->isEnabled());
    ut::answerAlert("OK");
}

// The account's history as the user meets it at sign-in: one that is no database is set aside and an
// empty one takes its place; one locked by another program is left alone. Either is said in the window,
// naming the file.
TEST_F(SignIn, AHistoryThatCannotBeUsedIsSaidInTheWindowAtSignIn) {
    struct Case {
        const char* what;
        const char* user; // signed in as 0 + user
        bool lock;        // a good history another connection holds locked, else garbage
        const char* title;
        const char* said; // how the message begins
    } cases[] = {
        {"garbage", "1003", false, "File set aside",
         "The message history could not be read (file is not a database), so an empty one takes its place. "
         "The file is kept as:\n"},
        {"locked", "1004", true, "File not opened",
         "The message history cannot be opened (database is locked): nothing is stored in it until it can "
         "be. The file is left as it is:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string profile = std::string("0") + c.user + "@" + server_;
        const std::string file = zavrel::foundation::documentsDirectory() + "/" +
                                 zavrel::engine::NgnStorageService::databaseFileName(profile);
        sqlite3* holder = nullptr;
        if (c.lock) {
            std::string schema;
            ASSERT_TRUE(zavrel::foundation::readFile(realResources() + "/NgnDataBase.sql", schema));
            ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder,
                                   (schema + "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;").c_str(),
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK)
                << sqlite3_errmsg(holder);
        } else {
            std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
        }
        const std::string before = readFile(file);
        signIn(c.user, "secret", false);
        ASSERT_TRUE(registered()) << kamailio_->output();
        ASSERT_TRUE(waitForAlert(c.title, 10000));
        const std::string message = alertWith(c.title)->message;
        EXPECT_EQ(message.rfind(c.said, 0), 0u) << message;
        // The file's place ends the message.
        const std::string named = message.substr(std::min(message.size(), std::string(c.said).size()));
        if (c.lock) {
            EXPECT_EQ(named, file);
            EXPECT_EQ(readFile(file), before);
            sqlite3_close(holder);
        } else {
            EXPECT_EQ(named.rfind(file + ".rejected-", 0), 0u) << message;
            EXPECT_EQ(readFile(named), before);
        }
        ut::answerAlert("OK");
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        ASSERT_TRUE(
            waitUntil([] { return !NgnEngine::getInstance()->getSipService()->isRegistered(); }, 10000));
        login_->show();
        ASSERT_TRUE(waitUntil([&] { return login_->loginButton()->isEnabled(); }, 10000));
    }
}

TEST_F(SignIn, APasswordNotRememberedStaysOutOfTheKeychainAndLogoutBringsTheLoginBack) {
    signInByReturn("1002", "secret", false);
    ASSERT_TRUE(registered()) << kamailio_->output();
    ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
    const std::string profile = "01002@" + server_;
    EXPECT_EQ(keychainPassword(profile), "");
    EXPECT_EQ(allPreferences().find("secret"), std::string::npos);
    // The signed-in account record that the whiteboard and the uploads read: kamailio names no service
    // id, so the account's own.
    auto& account = zavrel::engine::DataApp::getInstance();
    EXPECT_EQ(account.username(), "01002");
    EXPECT_EQ(account.passWord(), "secret");

    // Logout from the settings tab: the watchdog shows the login screen again with the id and server,
    // the password empty (not remembered), and no automatic login.
    delegate_->tabBarController()->setSelectedIndex(5);
    auto* nav =
        dynamic_cast<ui::NavigationController*>(delegate_->tabBarController()->selectedViewController());
    ASSERT_TRUE(nav);
    auto* settings = dynamic_cast<SettingsView*>(nav->topViewController());
    ASSERT_TRUE(settings);
    settings->Logout();
    EXPECT_TRUE(waitUntil([&] { return login_->isShown(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !NgnEngine::getInstance()->getSipService()->isRegistered(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !delegate_->xmppService()->connected(); }, 10000));
    EXPECT_FALSE(config()->getBoolWithKey("AutoLogin"));
    EXPECT_EQ(login_->userName()->text(), "01002");
    EXPECT_EQ(login_->domain()->text(), server_);
    EXPECT_EQ(login_->password()->text(), "");
    EXPECT_FALSE(login_->remem()->isOn());
    EXPECT_EQ(account.passWord(), "");
    saveSnapshot(*login_->view(), "login_after_logout");
}

// An id and a password copied with their line ends and pasted into the form sign in as typed ones do:
// the account stored has no line break in it.
TEST_F(SignIn, AnIdAndAPasswordPastedWithTheirLineEndsSignIn) {
    for (const auto& [field, text] :
         {std::pair{login_->userName(), "1001\n"}, {login_->password(), "secret\r\n"}}) {
        field->setText("");
        ut::tap(*field);
        QApplication::clipboard()->setText(QString::fromUtf8(text));
        ut::pressKey(*field, Qt::Key_V, Qt::ControlModifier);
    }
    typeInto(login_->domain(), server_);
    ut::tap(*login_->loginButton());
    ASSERT_TRUE(registered()) << kamailio_->output();
    EXPECT_EQ(NgnEngine::getInstance()->profile(), "01001@" + server_);
    EXPECT_EQ(config()->getStringWithKey("IDENTITY_IMPI"), "01001");
    for (const std::string& profile : NgnEngine::getInstance()->getProfileService()->getProfiles())
        EXPECT_EQ(profile.find_first_of("\r\n"), std::string::npos) << profile;
}

TEST_F(SignIn, RememberedAccountSignsInByItselfWhenTheLoginShows) {
    signIn("1001", "secret", true);
    ASSERT_TRUE(registered());
    EXPECT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
    // The registration ends while automatic login is not allowed: the watchdog shows the login, which
    // signs in again without a tap (switch on, AutoLogin YES).
    auto sip = NgnEngine::getInstance()->getSipService();
    sip->setAllowAutoLoginAfterOffline(false);
    sip->stopStackSynchronously();
    config()->setBoolWithKey("AutoLogin", true);
    EXPECT_TRUE(waitUntil([&] { return login_->isShown() || sip->isRegistered(); }, 20000));
    ASSERT_TRUE(registered());
    EXPECT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
}

TEST_F(SignIn, MinimisingKeepsTheRegistrationAndRestoringRefreshesIt) {
    signIn("1001", "secret", true);
    ASSERT_TRUE(registered());
    ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
    auto& app = ui::Application::sharedApplication();
    app.setApplicationIconBadgeNumber(3);
    const size_t tasks = app.backgroundTaskCount();
    auto engine = NgnEngine::getInstance();
    const double registerDateBefore = delegate_->registerDate();
    // The window minimised: the registration is carried by a background task, the badge cleared, the
    // keep-alive handler installed and the silent keep-awake tone looping.
    app.setApplicationState(ui::ApplicationState::Background);
    EXPECT_EQ(app.backgroundTaskCount(), tasks + 1);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(delegate_->isKeepAliveHandlerInstalled());
    EXPECT_TRUE(waitUntil(
        [&] {
            auto* player = engine->getSoundService()->playerKeepAwake();
            return player && player->isPlaying();
        },
        5000));
    // Shown again: the task ends and the registration is asked to refresh; it stays registered.
    app.setApplicationState(ui::ApplicationState::Active);
    EXPECT_EQ(app.backgroundTaskCount(), tasks);
    EXPECT_FALSE(delegate_->isKeepAliveHandlerInstalled());
    EXPECT_GT(delegate_->registerDate(), registerDateBefore);
    auto* keepAwake = engine->getSoundService()->playerKeepAwake();
    EXPECT_FALSE(keepAwake && keepAwake->isPlaying());
    EXPECT_TRUE(waitUntil([] { return NgnEngine::getInstance()->getSipService()->isRegistered(); }, 10000));
    EXPECT_FALSE(login_->isShown());
}

TEST_F(SignIn, BadServerInputIsRefusedBeforeAnythingIsStored) {
    const std::string impiBefore = config()->getStringWithKey("IDENTITY_IMPI");
    struct Case {
        std::string user, server, alert;
    } cases[] = {
        {"   ", server_, "Please enter the user id!"},
        {"1003", "", "Please enter the server!"},
        {"1003", "my server", "Please enter the valid server domain or ip address!"},
        {"1003", "no-such-host.invalid", "Can not connect the server!"},
    };
    for (const auto& c : cases) {
        ui::clearAlertLog();
        login_->userName()->setText(c.user);
        login_->domain()->setText(c.server);
        ut::tap(*login_->loginButton());
        ASSERT_TRUE(waitForAlert(c.alert)) << c.server;
        EXPECT_TRUE(login_->loginButton()->isEnabled());
        ut::answerAlert("OK");
    }
    EXPECT_EQ(config()->getStringWithKey("IDENTITY_IMPI"), impiBefore);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
}

TEST_F(SignIn, AfterARetryOnTheSecondServerTheUsersOwnServerStaysStored) {
    // The user's server refuses connections; the registrar answers as its second server.
    const std::string own = "127.0.0.1:" + std::to_string(zavrel::test::freeLoopbackPort());
    const std::string second = server_;
    NgnEngine::getInstance()->putSecondServers(own, second);
    server_ = own;
    signIn("1001", "secret", true);
    ASSERT_TRUE(registered());
    ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
    EXPECT_EQ(config()->getStringWithKey("NETWORK_SERVER"), own);
    EXPECT_EQ(config()->getStringWithKey("NETWORK_REALM"), own);
    EXPECT_FALSE(alertWith("Login failed"));
}

// A server whose port refuses the connection: the failure is said once, not in two stacked alerts.
TEST_F(SignIn, AServerPortThatRefusesIsSaidInOneAlert) {
    server_ = "127.0.0.1:" + std::to_string(zavrel::test::freeLoopbackPort());
    bool failed = false;
    int observer = 0;
    zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
        &observer, zavrel::engine::kNgnRegistrationEventArgs_Name,
        [&](const zavrel::foundation::Notification& n) {
            if (auto e = n.objectAs<zavrel::engine::NgnRegistrationEventArgs>())
                failed = failed || e->eventType() == zavrel::engine::REGISTRATION_NOK;
        });
    signIn("1001", "secret", false);
    // Both roads have been taken: the refusal as the registration was asked for, and its failure event.
    const bool told = waitUntil([&] { return failed && alertWith("Can not connect the server!"); }, 20000);
    zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(&observer);
    ASSERT_TRUE(told);
    QApplication::processEvents();
    const auto shown = ui::AlertView::visibleAlerts();
    std::string said;
    for (const auto& r : ui::alertLog())
        said += r.title + ": " + r.message + "; ";
    EXPECT_EQ(shown.size(), 1u) << said;
    for (const auto& a : shown)
        EXPECT_EQ(a->message(), "Can not connect the server!") << a->title();
    EXPECT_TRUE(ut::answerAlert("OK"));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(SignIn, TheWatchdogRetriesOnAGrowingScheduleAndComesBackToTheUsersServer) {
    signIn("1001", "guess", true);
    ASSERT_TRUE(waitForAlert("The username or password is incorrect!", 20000));
    ut::answerAlert("OK");
    auto sip = NgnEngine::getInstance()->getSipService();
    // A lost registration with automatic login allowed: retries are scheduled.
    const std::string second = "localhost:" + std::to_string(kamailio_->port());
    NgnEngine::getInstance()->putSecondServers(server_, second);
    sip->setAllowAutoLoginAfterOffline(true);
    sip->setRegisteredByUser(true);
    delegate_->updateStatus();
    EXPECT_EQ(delegate_->pendingRetryInterval(), 2);
    std::vector<std::string> realms;
    std::vector<double> intervals;
    for (int i = 0; i < 5; ++i) {
        delegate_->backRegister(); // what the timer does when it fires
        ASSERT_TRUE(waitUntil([&] { return delegate_->pendingRetryInterval() > 0; }, 20000)) << i;
        intervals.push_back(delegate_->pendingRetryInterval());
        realms.push_back(config()->getStringWithKey("NETWORK_REALM"));
    }
    EXPECT_EQ(intervals, (std::vector<double>{2, 10, 10, 10, 10}));
    // From the third retry on: the second server and the user's own in turn.
    EXPECT_EQ(realms[2], second);
    EXPECT_EQ(realms[3], server_);
    EXPECT_EQ(realms[4], second);
}

// Last in this file: it ends the delegate's life cycle.
// Authenticated REGISTERs kamailio has seen so far.
size_t registersSeen(const PeerProcess& kamailio) {
    const std::string out = kamailio.output();
    size_t n = 0;
    for (size_t at = out.find("zavrel-test: REGISTER"); at != std::string::npos;
         at = out.find("zavrel-test: REGISTER", at + 1))
        ++n;
    return n;
}

TEST_F(SignIn, APushPayloadReRegistersAtMostOnceAMinute) {
    signIn("1001", "secret", true);
    ASSERT_TRUE(registered()) << kamailio_->output();
    ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return registersSeen(*kamailio_) >= 1; }, 5000)) << kamailio_->output();
    const size_t before = registersSeen(*kamailio_);
    const int asked = delegate_->pushReregistrations();
    // A minute after the last re-registration (coming back to the foreground sets one too).
    const double later = std::max(delegate_->registerDate(), double(std::time(nullptr))) + 61;
    delegate_->setClock([later] { return later; });
    ASSERT_TRUE(
        delegate_->processRemoteNotificationJson(R"({"aps":{"alert":{"loc-key":"zavrel_msg"}}})", false));
    EXPECT_EQ(delegate_->tabBarController()->selectedIndex(), 0) << "the chats tab";
    EXPECT_TRUE(waitUntil([&] { return registersSeen(*kamailio_) > before; }, 15000)) << kamailio_->output();
    EXPECT_EQ(delegate_->pushReregistrations(), asked + 1);
    // A second payload within the minute selects the tab but sends no REGISTER.
    ASSERT_TRUE(
        delegate_->processRemoteNotificationJson(R"({"aps":{"alert":{"loc-key":"zavrel_msg"}}})", false));
    EXPECT_EQ(delegate_->pushReregistrations(), asked + 1);
    // A kick-out notice does nothing at all.
    ASSERT_TRUE(
        delegate_->processRemoteNotificationJson(R"({"aps":{"alert":{"loc-key":"zavrel_kickout"}}})", false));
    EXPECT_EQ(delegate_->pushReregistrations(), asked + 1);
    delegate_->setClock({});

    // A new device token while registered: REGISTER again at once, carrying it (waited for by the token:
    // another REGISTER, such as a second one the payload's may have caused, can come first).
    NgnEngine::getInstance()->setDeviceToken("0a1b2c3d");
    EXPECT_TRUE(
        waitUntil([&] { return kamailio_->output().find("token=0a1b2c3d") != std::string::npos; }, 15000))
        << kamailio_->output();
    NgnEngine::getInstance()->setDeviceToken("");
}

// While an account works, a link of that same account (its id written either way) asks no second
// sign-in; one of another account names the account it would sign out, in the question and on the
// button; "No" keeps the working account registered.
TEST_F(SignIn, ALinkWhileSignedInNamesTheWorkingAccountBeforeSigningItOut) {
    signIn("1001", "secret", false);
    ASSERT_TRUE(registered()) << kamailio_->output();
    ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
    struct Case {
        std::string link, message, yes;
    };
    const Case cases[] = {
        {"zavrel://1001:secret@" + server_ + "/call?id=bob", "Call bob?", "Yes"},
        {"zavrel:///call?id=bob", "Call bob?", "Yes"},
        {"zavrel://01001:other@" + server_, "You are signed in as 01001 on " + server_ + " already.", ""},
        {"zavrel://01002:secret@" + server_ + "/call?id=bob",
         "Sign out 01001 on " + server_ + ", sign in as 01002 on " + server_ + " and call bob?",
         "Sign Out 01001"},
        // The same user on another port of the host is another account.
        {"zavrel://01001:secret@127.0.0.1:1/call?id=bob",
         "Sign out 01001 on " + server_ + ", sign in as 01001 on 127.0.0.1:1 and call bob?",
         "Sign Out 01001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_TRUE(delegate_->openURL(c.link));
        const auto shown = ui::AlertView::visibleAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->message(), c.message);
        if (c.yes.empty()) {
            EXPECT_EQ(shown[0]->numberOfButtons(), 1);
            ASSERT_TRUE(ut::answerAlert("OK"));
        } else {
            ASSERT_EQ(shown[0]->numberOfButtons(), 2);
            EXPECT_EQ(shown[0]->buttonTitleAtIndex(1), c.yes);
            ASSERT_TRUE(ut::answerAlert("No"));
        }
        EXPECT_TRUE(NgnEngine::getInstance()->getSipService()->isRegistered());
        EXPECT_EQ(NgnEngine::getInstance()->profile(), "01001@" + server_);
        EXPECT_EQ(config()->getStringWithKey("IDENTITY_IMPI"), "01001");
        EXPECT_EQ(config()->getStringWithKey("NETWORK_SERVER"), server_);
    }
}

TEST_F(SignIn, ALinkAnsweredYesSignsInItsAccountAtTheRegistrarAndCallsTheParty) {
    std::string error;
    auto bob = sip_test::startRegisteredBob(server_, &error);
    ASSERT_TRUE(bob) << error;
    // The registrar's bindings, as its control tool lists them.
    const std::string ctl = "unix:" + kamailio_->dir() + "/run/kamailio_ctl";
    std::string dump;
    auto registrarHolds = [&](const std::string& aor) {
        return waitUntil(
            [&] {
                dump.clear();
                if (FILE* p = ::popen(("kamcmd -s " + ctl + " ul.dump 2>&1").c_str(), "r")) {
                    char buf[4096];
                    while (size_t n = std::fread(buf, 1, sizeof buf, p))
                        dump.append(buf, n);
                    ::pclose(p);
                }
                return dump.find("AoR: " + aor + "\n") != std::string::npos;
            },
            10000);
    };
    ASSERT_TRUE(registrarHolds("bob")) << dump;
    ASSERT_TRUE(delegate_->openURL("zavrel://1003:secret@" + server_ + "/call?id=bob"));
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(),
              "Sign in as 1003 on " + server_ + " and call bob?");
    ASSERT_TRUE(ut::answerAlert("Yes"));
    ASSERT_TRUE(registered()) << kamailio_->output();
    EXPECT_EQ(NgnEngine::getInstance()->profile(), "1003@" + server_);
    EXPECT_TRUE(registrarHolds("1003")) << dump;
    // A first launch's introduction put away after the link signed in leaves the tabs, not the login.
    EXPECT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));
    delegate_->introductionDone();
    EXPECT_FALSE(login_->isShown());
    // Then the call to bob, who answers by himself.
    // (The main loop runs meanwhile: the call is placed from it.)
    EXPECT_TRUE(waitUntil([&] { return bob->output().find("Call established") != std::string::npos; }, 20000))
        << bob->output();
    zavrel::engine::NgnAVSession::hangupAll();
    // The call's page closes before the next test touches the login screen.
    EXPECT_TRUE(waitUntil(
        [] {
            auto page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView();
            return !page || !page->isOnScreen();
        },
        10000));
    bob->stop();
    EXPECT_EQ(zavrel::foundation::Keychain::password("zavrel", "1003@" + server_ + "/IDENTITY_PASSWORD"),
              "secret")
        << "remembered, as a sign-in on the login screen is";
}

// Last: the delegate ends here.
TEST_F(SignIn, QuittingUnregistersAtTheRegistrar) {
    std::vector<int> events;
    int observer = 0;
    zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
        &observer, zavrel::engine::kNgnRegistrationEventArgs_Name,
        [&](const zavrel::foundation::Notification& n) {
            if (auto e = n.objectAs<zavrel::engine::NgnRegistrationEventArgs>())
                events.push_back(e->eventType());
        });
    signIn("1001", "secret", true);
    ASSERT_TRUE(registered());
    events.clear();
    delegate_->applicationWillTerminate();
    delegate_->applicationWillTerminate(); // a second call changes nothing
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::find(events.begin(), events.end(), zavrel::engine::UNREGISTRATION_OK) != events.end();
        },
        20000))
        << kamailio_->output();
    zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(&observer);
    // Remembered for the next launch: automatic login stays on.
    EXPECT_TRUE(config()->getBoolWithKey("AutoLogin"));
    NgnEngine::getInstance()->start();
}

} // namespace
