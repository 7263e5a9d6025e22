// Links of the application's scheme handed to the application as it is built, against kamailio, and
// what the next start of the application over the same data folder makes of the account a link signed
// in: the password is remembered, and a link of that account at a start asks no sign-in of its own.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/DataApp.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/screens/login_typing.h"
#include "tests/screens/wiring/signed_in_application_fixture.h"
#include "tests/support/wait_until.h"

using zavrel::engine::NgnEngine;
using zavrel::test::waitUntil;
namespace ut = ui::testing;

namespace {

class LinkRoads : public signedinapp::SignedInApplicationTest {
protected:
    // The registrar names each account by its own id, as the operator's does, and knows 01002 by a
    // password of its own ("other"), so that the accounts a link switches between are told apart.
    void adjustRegistrar(std::string& cfg) override {
        auto replace = [&cfg](const std::string& from, const std::string& to) {
            const size_t at = cfg.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            cfg.replace(at, from.size(), to);
        };
        replace("X-ID: 01001", "X-ID: $fU");
        replace("if (!pv_www_authenticate(\"$fd\", \"secret\", \"0\"))",
                "$var(password) = \"secret\"; if ($fU == \"01002\") { $var(password) = \"other\"; }\n"
                "        if (!pv_www_authenticate(\"$fd\", \"$var(password)\", \"0\"))");
    }

    // The application built (again) as app/main.cpp builds it, started with the link when one is given.
    void start(const std::string& link = "") {
        if (app_) {
            app_->terminate();
            app_.reset();
            ASSERT_TRUE(waitUntil([] { return !registered(); }, 10000));
            ui::Application::sharedApplication().resetForTesting();
        }
        zavrel::wiring::LaunchOptions options;
        options.version = "5.0.0";
        options.listenForHandOver = false;
        options.link = link;
        app_ = zavrel::wiring::ZavrelApplication::build(std::move(options));
        login_ = app_->delegate()->loginViewController();
    }
    static bool registered() { return NgnEngine::getInstance()->getSipService()->isRegistered(); }
    std::string server() const { return "127.0.0.1:" + std::to_string(kamailio_->port()); }
    static std::vector<std::string> shownMessages() {
        std::vector<std::string> out;
        for (const auto& alert : ui::AlertView::visibleAlerts())
            out.push_back(alert->message());
        return out;
    }
};

TEST_F(LinkRoads, TheAccountALinkSignedInIsRememberedAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitUntil([&] { return login_->isShown(); }));
    ASSERT_TRUE(app_->delegate()->openURL("zavrel://01001:secret@" + server()));
    ASSERT_EQ(shownMessages(), std::vector<std::string>{"Sign in as 01001 on " + server() + "?"});
    ASSERT_TRUE(ut::answerAlert("Yes"));
    ASSERT_TRUE(waitUntil(registered, 20000)) << kamailio_->output();
    ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, 5000));

    // The next start shows the password and signs the account in by itself.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitUntil([&] { return login_->isShown() || registered(); }));
    EXPECT_EQ(login_->userName()->text(), "01001");
    EXPECT_EQ(login_->password()->text(), "secret");
    EXPECT_TRUE(login_->remem()->isOn());
    EXPECT_TRUE(waitUntil(registered, 20000)) << kamailio_->output();

    // A start with a link of that account asks only whether to call, not to sign in, and the account
    // signs in by itself.
    ASSERT_NO_FATAL_FAILURE(start("zavrel://01001:secret@" + server() + "/call?id=01002"));
    EXPECT_EQ(shownMessages(), std::vector<std::string>{"Call 01002?"});
    ASSERT_TRUE(ut::answerAlert("No"));
    EXPECT_TRUE(waitUntil(registered, 20000)) << kamailio_->output();
}

// The first start of all shows the introduction, with no login screen under it: a link's sign-in there,
// answered Yes, is remembered all the same, and the next start signs the account in by itself.
TEST_F(LinkRoads, ALinkAtTheFirstStartSignsInForTheNextStartsToo) {
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", false);
    ASSERT_NO_FATAL_FAILURE(start("zavrel://01001:secret@" + server()));
    ASSERT_FALSE(login_->isShown()) << "the introduction shows first";
    ASSERT_EQ(shownMessages(), std::vector<std::string>{"Sign in as 01001 on " + server() + "?"});
    ASSERT_TRUE(ut::answerAlert("Yes"));
    ASSERT_TRUE(waitUntil(registered, 20000)) << kamailio_->output();

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitUntil([&] { return login_->isShown() || registered(); }));
    EXPECT_EQ(login_->password()->text(), "secret");
    EXPECT_TRUE(waitUntil(registered, 20000)) << "the account did not sign in by itself";
}

// The whiteboard, the uploads and the documents go by the account signed in, whichever road signed it
// in: a link's sign-in under the introduction of the first start, with no login screen up, and a link's
// "Sign Out" of the account at work for another one.
TEST_F(LinkRoads, ALinksSignInGivesTheWhiteboardAndUploadsItsAccount) {
    auto& account = zavrel::engine::DataApp::getInstance();
    account.setUsername("");
    account.logout();
    zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", false);
    ASSERT_NO_FATAL_FAILURE(start("zavrel://01001:secret@" + server()));
    ASSERT_FALSE(login_->isShown()) << "the introduction shows first";
    ASSERT_TRUE(ut::answerAlert("Yes"));
    ASSERT_TRUE(waitUntil(registered, 20000)) << kamailio_->output();
    // The registration is told to the main loop after the stack has it.
    EXPECT_TRUE(waitUntil([&] { return account.username() == "01001"; })) << account.username();
    EXPECT_EQ(account.passWord(), "secret");

    ASSERT_TRUE(app_->delegate()->openURL("zavrel://01002:other@" + server()));
    ASSERT_EQ(shownMessages(), std::vector<std::string>{"Sign out 01001 on " + server() +
                                                        " and sign in as 01002 on " + server() + "?"});
    ASSERT_TRUE(ut::answerAlert("Sign Out 01001"));
    ASSERT_TRUE(
        waitUntil([] { return NgnEngine::getInstance()->xtarnID() == "01002" && registered(); }, 20000))
        << kamailio_->output();
    EXPECT_TRUE(waitUntil([&] { return account.username() == "01002"; })) << account.username();
    EXPECT_EQ(account.passWord(), "other");
    EXPECT_TRUE(waitUntil([&] { return !login_->isShown(); })) << "the login screen stays over the account";
}

// A link's call belongs to the link's own sign-in: when that sign-in fails (a wrong password), the account
// signed in next by hand calls nobody by itself.
TEST_F(LinkRoads, ALinksCallGoesWithItsFailedSignIn) {
    int calls = 0;
    const int tag = 0;
    zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
        &tag, zavrel::engine::kNgnAppEventArgs_Name, [&](const zavrel::foundation::Notification& n) {
            const auto key = n.userInfo.find("key");
            if (key != n.userInfo.end() && key->second == zavrel::foundation::Value("call")) ++calls;
        });
    // Every posting to the main loop made so far has been delivered.
    auto drainMainLoop = [] {
        auto done = std::make_shared<bool>(false);
        zavrel::foundation::dispatchMain([done] { *done = true; });
        return waitUntil([done] { return *done; });
    };
    auto signInByHand = [&] {
        ASSERT_TRUE(waitUntil([&] { return login_->isShown(); }, 10000));
        zavrel::test::typeAccountAndLogIn(*login_, "01001", "secret", server());
        ASSERT_TRUE(waitUntil(
            [&] {
                return registered() && NgnEngine::getInstance()->xtarnID() == "01001" && !login_->isShown();
            },
            20000))
            << kamailio_->output();
        ASSERT_TRUE(drainMainLoop());
    };
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(signInByHand());

    ASSERT_TRUE(app_->delegate()->openURL("zavrel://01003:bad@" + server() + "/call?id=01002"));
    ASSERT_EQ(shownMessages(),
              std::vector<std::string>{"Sign out 01001 on " + server() + ", sign in as 01003 on " + server() +
                                       " and call 01002?"});
    ASSERT_TRUE(ut::answerAlert("Sign Out 01001"));
    // The sign-in fails: the login screen comes back.
    ASSERT_TRUE(waitUntil([&] { return login_->isShown(); }, 20000)) << kamailio_->output();
    if (alertWith("Login failed")) ut::answerAlert("OK");
    ASSERT_NO_FATAL_FAILURE(signInByHand());
    EXPECT_EQ(calls, 0) << "the failed sign-in's call was placed from 01001";
    EXPECT_FALSE(zavrel::engine::NgnAVSession::hasSessions());
    zavrel::engine::NgnAVSession::hangupAll();
    zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(&tag);
}

} // namespace
