// The application built as app/main.cpp builds it, signed in against kamailio on 127.0.0.1 with the
// operator's web API faked, is walked from every tab as a person would. Every screen class of the
// product must be reached (or be on the list below with the reason and the test that proves its
// opener); no tap may say a feature is not available or log an error; every screen reached has a
// way back. The map goes to $ZAVREL_SCREEN_MAP (scripts/crawl-screens copies it to docs/screens.md),
// else to screens.md in the working folder.
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/app/crawler/screen_classes.h"
#include "tests/app/crawler/screen_crawler.h"
#include "tests/fixtures/operator_directory.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/kit/base/log_capture.h"
#include "tests/screens/startup/shell_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace crawl = zavrel::test::crawl;
namespace ut = ui::testing;
using zavrel::engine::NgnEngine;
using zavrel::test::waitUntil;

namespace {

// Screen classes a crawl from the tab bar cannot reach, each with why and the test that proves how a
// person opens it.
struct Unreachable {
    std::string screen;
    std::string why;
};
const std::vector<Unreachable> kUnreachable = {
    {"RecentMCU",
     "lists meetings held before: the fresh account has none; to be opened by: Meetings and the start "
     "screen: every road in and out; opener proved by tests/screens/meetings/create_meeting_screen_test.cpp"},
    {"PopUpMCUViewController",
     "opens on the server's news of a running meeting, not on a tap; to be opened by: Meetings and the start "
     "screen: every road in and out; opener proved by tests/screens/meetings/meeting_popup_test.cpp"},
    {"LoginViewController",
     "shown before the sign-in the crawl starts after; its way back in is Logout, which the crawl never "
     "taps; opener proved by tests/screens/startup/sign_in_test.cpp"},
    {"CustomDropDownListViewController", "the login screen's server list: before sign-in; opener proved by "
                                         "tests/screens/shell/small_widgets_test.cpp"},
    {"VerifyView", "the login screen's sign-up road: before sign-in; opener proved by "
                   "tests/screens/startup/account_screens_test.cpp"},
    {"CreateNewUser", "the login screen's sign-up road: before sign-in; opener proved by "
                      "tests/screens/startup/account_screens_test.cpp"},
    {"SettingsNetwork", "the login screen's server settings: before sign-in; opener proved by "
                        "tests/screens/shell/settings_tab_test.cpp"},
    {"CallChatPage", "a call's chat page: needs a call in progress; opener proved by "
                     "tests/screens/wiring/call_chat_page_test.cpp"},
    {"ChatMapViewController", "from a received place or the Location item, which needs this machine's "
                              "position configured; opener proved by "
                              "tests/screens/chat/chat_media_screen_test.cpp"},
    {"ChatImageViewController", "from a picture in a conversation, which the fresh account has none of; "
                                "opener proved by tests/screens/chat/chat_app_media_integration_test.cpp"},
    {"ChatVideoViewController", "from a movie in a conversation, which the fresh account has none of; "
                                "opener proved by tests/screens/chat/chat_app_media_integration_test.cpp"},
    {"SearchList", "the buddy list's search results: needs typed text; to be opened by: Contacts and the "
                   "dialer: call, chat and choose from where a user looks; opener proved by "
                   "tests/screens/contacts/buddy_list_screen_test.cpp"},
    {"CollectionImageViewViewController",
     "the contact grid inside a buddy list row's cell; the crawl does not tap inside cells; to be opened by: "
     "Contacts and the dialer: call, chat and choose from where a user looks; opener proved by "
     "tests/screens/contacts/contact_grid_picker_test.cpp"},
    {"CallPageController",
     "needs a call in progress; to be opened by: Calls and event routing: what a user reaches and hears "
     "during a call; opener proved by tests/screens/call/sharing_test.cpp"},
    {"AudioCallViewController",
     "needs a call in progress; to be opened by: Calls and event routing: what a user reaches and hears "
     "during a call; opener proved by tests/screens/call/call_screens_integration_test.cpp"},
    {"VideoCallViewController",
     "needs a call in progress; to be opened by: Calls and event routing: what a user reaches and hears "
     "during a call; opener proved by tests/screens/call/call_screens_integration_test.cpp"},
    {"ChatPage", "a call's chat page: needs a call in progress; opener proved by "
                 "tests/screens/call/conference_page_test.cpp"},
    {"ChatPageStandIn", "shown only where a call's chat page is missing (no application around the "
                        "call); opener proved by tests/screens/wiring/call_chat_page_test.cpp"},
    {"CallSharingScreen", "a call's sharing page: needs a call in progress; to be opened by: Sharing and "
                          "recorded videos: documents in reach, real shares, a recorder a person can follow; "
                          "opener proved by tests/screens/call/sharing_test.cpp"},
    {"CallSharingScreenStandIn", "shown only where a sharing page is missing; to be opened by: Sharing and "
                                 "recorded videos: documents in reach, real shares, a recorder a person can "
                                 "follow; opener proved by tests/screens/call/sharing_test.cpp"},
    {"CallWhiteboardScreen", "a call's whiteboard page: needs a call in progress; to be opened by: Calls "
                             "and event routing: what a user reaches and hears during a call; opener proved "
                             "by tests/screens/call/call_whiteboard_integration_test.cpp"},
    {"FolvetViewController",
     "a call's presentation: needs a call in progress; to be opened by: Sharing and recorded videos: "
     "documents in reach, real shares, a recorder a person can follow; opener proved by "
     "tests/screens/call/presentation_test.cpp (as PDFExampleViewController)"},
    {"PDFExampleViewController", "a call's presentation: needs a call in progress; to be opened by: Sharing "
                                 "and recorded videos: documents in reach, real shares, a recorder a person "
                                 "can follow; opener proved by tests/screens/call/presentation_test.cpp"},
    {"DBDownloadFile", "a call's document picker: needs a call in progress; to be opened by: Sharing and "
                       "recorded videos: documents in reach, real shares, a recorder a person can follow; "
                       "opener proved by tests/screens/call/dropbox_picker_test.cpp"},
    {"DocumentFileManagerViewController",
     "a call's documents: needs a call in progress; to be opened by: Sharing and recorded videos: documents "
     "in reach, real shares, a recorder a person can follow; opener proved by "
     "tests/screens/sharing/document_screens_test.cpp"},
    {"DocumentEditorViewController", "from a call's documents; to be opened by: Sharing and recorded videos: "
                                     "documents in reach, real shares, a recorder a person can follow; "
                                     "opener proved by tests/screens/sharing/document_screens_test.cpp"},
    {"DocumentEditorForGroupViewController",
     "from a meeting's documents; to be opened by: Sharing and recorded videos: documents in reach, real "
     "shares, a recorder a person can follow; opener proved by "
     "tests/screens/sharing/document_screens_test.cpp"},
    {"popupfileViewController",
     "from a call's documents (upload to a drive); to be opened by: Sharing and recorded videos: documents "
     "in reach, real shares, a recorder a person can follow; opener proved by "
     "tests/screens/wiring/application_test.cpp (Application.TheWiredDocumentsListTheGroupAndOpenTheUpload) "
     "and tests/screens/sharing/drive_upload_test.cpp"},
    {"QRCodeContentViewController",
     "shows what a scanned code holds: needs a camera; to be opened by: Sharing and recorded videos: "
     "documents in reach, real shares, a recorder a person can follow; opener proved by "
     "tests/screens/sharing/qr_scanner_test.cpp"},
    {"FacebookPickerViewController",
     "the Social page's sign-in goes to a browser first; to be opened by: Sharing and recorded videos: "
     "documents in reach, real shares, a recorder a person can follow; opener proved by "
     "tests/screens/sharing/social_screen_test.cpp"},
    {"TweetComposeViewController",
     "the Social page's Twitter pane lists followers only for a Twitter account, which the crawl has none "
     "of; opener proved by tests/screens/sharing/social_screen_test.cpp "
     "(SocialScreenTest.AFollowersTapOpensTheComposerAndCancelClosesIt)"},
    {"PushToTalkViewController",
     "opens on joining a push-to-talk room, which needs a chat server and a room; to be opened by: Calls and "
     "event routing: what a user reaches and hears during a call; opener proved by "
     "tests/screens/ptt/ptt_two_members_integration_test.cpp"},
    {"ColorPickerController",
     "a whiteboard tool (the settings panel's swatch): the whiteboard needs a call in progress or a received "
     "invitation; to be opened by: Calls and event routing: what a user reaches and hears during a call; "
     "opener proved by tests/whiteboard/color_picker_test.cpp"},
    {"WhiteBoardViewController", "a meeting's whiteboard: needs a call in progress or a received invitation; "
                                 "to be opened by: Calls and event routing: what a user reaches and hears "
                                 "during a call; opener proved by "
                                 "tests/screens/wiring/chat_whiteboard_invitation_test.cpp"},
};

// Failures the crawl finds today, each with its issue (matched on the screen, or the alert's text).
// Any other fails the test, and so does one of these once fixed (so that its entry goes).
struct KnownProblem {
    crawl::ProblemKind kind;
    std::string screen;
    std::string why;
};
const std::vector<KnownProblem> kKnownProblems = {
    {crawl::ProblemKind::NoWayBack, "ConferencePageView",
     "the call a chat's call button places shows its page with no Back, Cancel or Escape while it rings; "
     "to be fixed by: Calls and event routing: what a user reaches and hears during a call"},
};

class CrawlApplication : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        std::string error;
        // The registrar names the account (X-ID), as the operator's does: the friend list and the
        // other web requests go out under that id.
        auto registrar = zavrel::test::peers::kamailioWithDigestAuth();
        std::string& cfg = registrar.files["kamailio.cfg"];
        cfg.insert(cfg.find("if (!save(\"location\"))"), "append_to_reply(\"X-ID: 01001\\r\\n\"); ");
        kamailio_ = zavrel::test::PeerProcess::start(registrar, &error);
        ASSERT_TRUE(kamailio_) << error;
        operator_ = std::make_unique<zavrel::test::FakeOperator>();
        ASSERT_TRUE(operator_->server().ok());
        directory_ = std::make_unique<zavrel::test::OperatorDirectory>(
            *operator_,
            std::vector<zavrel::test::DirectoryUser>{{"01001", "Alice Adams", "alice@example.com", "alice"},
                                                     {"01002", "Bob Brown", "bob@example.com", "bob"},
                                                     {"01003", "Carol Clark", "carol@example.com", "carol"}});
        // The account has a friend and a group of one, so that the contact screens have rows to tap.
        operator_->setReplyHandler(3040, [](const zavrel::test::Form&) {
            auto person = [](const char* id, const char* name, const char* account) {
                return nlohmann::json{{"user_id", id},
                                      {"name", name},
                                      {"email", std::string(account) + "@example.com"},
                                      {"avatar", ""},
                                      {"accountName", account}};
            };
            return nlohmann::json{{"code", 1},
                                  {"group_contacts",
                                   {{{"group_id", 1},
                                     {"group", "Team"},
                                     {"contacts", {person("01003", "Carol Clark", "carol")}}}}},
                                  {"contacts", {person("01002", "Bob Brown", "bob")}}}
                .dump();
        });
        useDefaultSettings({{"NETWORK_WEBSERVER", operator_->base()}});
        zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        config()->setBoolWithKey("AutoLogin", false);
    }
    void TearDown() override {
        if (app_) {
            app_->terminate();
            app_.reset();
        }
        ui::ProgressHUD::dismiss();
        ShellTest::TearDown();
        if (operator_) operator_->server().stop();
        useRealDefaultSettings();
    }

    void signIn() {
        zavrel::wiring::LaunchOptions options;
        options.version = "5.0.0";
        options.listenForHandOver = false;
        options.beforeLaunch = [](zavrel::screens::iZavrelAppDelegate& d) {
            d.setFreeDiskSpaceSource([] { return 1e12; });
        };
        app_ = zavrel::wiring::ZavrelApplication::build(std::move(options));
        auto* login = app_->delegate()->loginViewController();
        ASSERT_TRUE(waitUntil([&] { return login->isShown(); }));
        auto type = [](ui::TextField* field, const std::string& text) {
            field->setText("");
            ut::tap(*field);
            ut::typeText(*field, text);
        };
        type(login->userName(), "1001");
        type(login->password(), "secret");
        type(login->domain(), "127.0.0.1:" + std::to_string(kamailio_->port()));
        ut::tap(*login->loginButton());
        ASSERT_TRUE(
            waitUntil([] { return NgnEngine::getInstance()->getSipService()->isRegistered(); }, 20000))
            << "typed " << login->userName()->text() << " / " << login->domain()->text() << "; alerts "
            << ui::alertLog().size() << "\n"
            << kamailio_->output();
        ASSERT_TRUE(waitUntil([&] { return !login->isShown(); }, 5000));
        // The friends come from the web API on a thread of their own: the walk starts once they are in,
        // so that what it finds on each screen does not depend on how loaded the machine is.
        auto friends = NgnEngine::getInstance()->getFriendService();
        ASSERT_TRUE(waitUntil(
            [&] {
                return !friends->isLoading() && friends->getContactByXtarnId("01002") &&
                       friends->getContactByXtarnId("01003");
            },
            20000))
            << "the friend list never arrived from the web-API fake";
        crawl::settle();
    }

    // Alerts and sheets answered, every presentation dismissed, every stack at its root.
    bool home() {
        while (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            QApplication::processEvents();
        }
        for (int i = 0;
             i < 10 && !(ui::AlertView::visibleAlerts().empty() && ui::ActionSheet::visibleSheets().empty());
             ++i) {
            for (auto& a : ui::AlertView::visibleAlerts())
                a->dismissWithClickedButtonIndex(std::max(0, a->cancelButtonIndex()), false);
            for (auto& s : ui::ActionSheet::visibleSheets())
                s->dismissWithClickedButtonIndex(
                    s->cancelButtonIndex() >= 0 ? s->cancelButtonIndex() : s->numberOfButtons() - 1, false);
            QApplication::processEvents();
        }
        // A call the crawl placed (a chat's call button) ends; its screen closes with it.
        if (zavrel::engine::NgnAVSession::hasSessions()) {
            zavrel::engine::NgnAVSession::hangupAll();
            waitUntil([] { return !zavrel::engine::NgnAVSession::hasSessions(); }, 10000);
        }
        waitUntil([&] { return crawl::front().window == app_->delegate()->window(); }, 10000);
        // A screen that took the window's root (the introduction) gives it back.
        auto* window = app_->delegate()->window();
        if (window->rootViewController() != app_->delegate()->tabBarControllerPtr())
            window->setRootViewController(app_->delegate()->tabBarControllerPtr());
        auto* tabs = app_->delegate()->tabBarController();
        for (int i = 0; i < 10; ++i) {
            ui::ViewController* presenting = nullptr;
            for (ui::ViewController* vc = tabs; vc;) {
                if (vc->presentedViewController()) presenting = vc;
                if (vc->presentedViewController())
                    vc = vc->presentedViewController();
                else if (auto* t = dynamic_cast<ui::TabBarController*>(vc))
                    vc = t->selectedViewController();
                else if (auto* n = dynamic_cast<ui::NavigationController*>(vc))
                    vc = n->topViewController();
                else
                    vc = nullptr;
            }
            if (!presenting) break;
            presenting->presentedViewController()->dismissViewController(false);
            crawl::settle();
        }
        for (const auto& tab : tabs->viewControllers())
            if (auto* nav = dynamic_cast<ui::NavigationController*>(tab.get()))
                nav->popToRootViewController(false);
        tabs->moreNavigationController()->popToRootViewController(false);
        tabs->setSelectedIndex(0);
        crawl::settle();
        const crawl::Front f = crawl::front();
        return f.window == app_->delegate()->window() && !f.alert && !f.sheet;
    }

    std::unique_ptr<zavrel::test::PeerProcess> kamailio_;
    std::unique_ptr<zavrel::test::FakeOperator> operator_;
    std::unique_ptr<zavrel::test::OperatorDirectory> directory_;
    std::unique_ptr<zavrel::wiring::ZavrelApplication> app_;
};

std::string sourceRoot() {
    const char* dir = std::getenv("ZAVREL_SOURCE_DIR");
    return dir ? dir : ".";
}

TEST_F(CrawlApplication, ReachesEveryScreenWithAWayBackAndNoFeatureMissing) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    kitbase_test::LogCapture log;

    crawl::Options options;
    options.home = [this] { return home(); };
    // Each tab from the bar, and through the More list those the bar has no room for.
    auto* tabs = app_->delegate()->tabBarController();
    for (size_t i = 0; i < tabs->viewControllers().size(); ++i) {
        const std::string title = tabs->viewControllers()[i]->tabBarItem().title();
        if (i + 1 < ui::TabBarController::kMaxBarItems ||
            tabs->viewControllers().size() <= ui::TabBarController::kMaxBarItems)
            options.roots.push_back({"tab “" + title + "”"});
        else
            options.roots.push_back({"tab “" + ui::localized("More") + "”", "cell “" + title + "”"});
    }
    // A call a tap placed is followed until the network first answers it (ringing, a refusal).
    options.busy = [] {
        return zavrel::engine::NgnAVSession::getSessionWithPredicate([](zavrel::engine::NgnAVSession& s) {
                   return s.getState() == zavrel::engine::INVITE_STATE_NONE ||
                          s.getState() == zavrel::engine::INVITE_STATE_INPROGRESS;
               }) != nullptr;
    };
    options.takeErrors = [&log] {
        auto lines = log.lines(TSK_DEBUG_LEVEL_ERROR);
        auto fatal = log.lines(TSK_DEBUG_LEVEL_FATAL);
        lines.insert(lines.end(), fatal.begin(), fatal.end());
        log.clear();
        return lines;
    };
    crawl::Crawler crawler(options);
    crawler.run();

    // Which product classes were reached: a screen counts for its class and every class it derives from.
    const std::string root = sourceRoot();
    const auto all = crawl::readClasses(root, {"platform/ui", "screens", "whiteboard"}, true);
    const auto product = crawl::readClasses(root, {"screens", "whiteboard"});
    const auto screens = crawl::viewControllers(
        all, product, {"ViewController", "TableViewController", "NavigationController"});
    ASSERT_GT(screens.size(), 20u) << "the screen classes were not found under " << root;
    std::vector<std::string> unreached, listedButReached;
    for (const auto& s : screens) {
        const bool reached =
            std::any_of(crawler.screens().begin(), crawler.screens().end(), [&](const auto& r) {
                return crawl::derivesFrom(all, crawl::unqualified(r.name), s.name);
            });
        const bool listed = std::any_of(kUnreachable.begin(), kUnreachable.end(),
                                        [&](const Unreachable& u) { return u.screen == s.name; });
        if (!reached && !listed) unreached.push_back(s.name + " (" + s.file + ")");
        if (reached && listed) listedButReached.push_back(s.name);
    }

    std::string md = "# Screens a person reaches\n\n"
                     "Written by `scripts/crawl-screens`: the application signed in against local fakes, "
                     "walked from every tab by taps. Each screen with the taps that first reached it, how "
                     "the crawl came back and the controls it found.\n\n" +
                     crawler.markdown();
    md += "\n## Known problems\n\n";
    for (const auto& k : kKnownProblems)
        md += "- " + crawl::toString(k.kind) + ": " + k.screen + ": " + k.why + "\n";
    md += "\n## Screens the crawl cannot reach\n\n| screen | why, and the test that proves its opener "
          "|\n|---|---|\n";
    for (const auto& u : kUnreachable)
        md += "| " + u.screen + " | " + u.why + " |\n";
    if (!unreached.empty()) {
        md += "\n## Screens never reached and not listed\n\n";
        for (const auto& u : unreached)
            md += "- " + u + "\n";
    }
    if (!listedButReached.empty()) {
        md += "\n## Listed, but reached on this run\n\n";
        for (const auto& r : listedButReached)
            md += "- " + r + "\n";
    }
    const char* out = std::getenv("ZAVREL_SCREEN_MAP");
    std::ofstream(out && *out ? out : "screens.md") << md;

    std::string problems;
    std::set<size_t> seenKnown;
    for (const auto& p : crawler.problems()) {
        // A state the crawl could not set up again is its own limit (listed in the map), not the
        // application's failure.
        if (p.kind == crawl::ProblemKind::LostScreen) continue;
        const auto known =
            std::find_if(kKnownProblems.begin(), kKnownProblems.end(), [&](const KnownProblem& k) {
                return k.kind == p.kind && (k.screen == crawl::unqualified(p.screen) ||
                                            p.detail.find(k.screen) != std::string::npos);
            });
        if (known != kKnownProblems.end()) {
            seenKnown.insert(size_t(known - kKnownProblems.begin()));
            continue;
        }
        problems += crawl::toString(p.kind) + ": " + p.screen + " (" + crawl::pathText(p.path) +
                    "): " + p.detail + "\n";
    }
    EXPECT_TRUE(problems.empty()) << problems;
    for (size_t i = 0; i < kKnownProblems.size(); ++i)
        EXPECT_TRUE(seenKnown.count(i))
            << kKnownProblems[i].screen << ": no longer " << crawl::toString(kKnownProblems[i].kind)
            << "; take it off the known problems";
    std::string list;
    for (const auto& u : unreached)
        list += "  " + u + "\n";
    EXPECT_TRUE(unreached.empty()) << unreached.size() << " screen classes never reached:\n" << list;
    // The walk does not depend on timing: a listed screen it reaches comes off the list.
    std::string reachedList;
    for (const auto& r : listedButReached)
        reachedList += "  " + r + "\n";
    EXPECT_TRUE(listedButReached.empty()) << "listed as unreachable, but reached; take them off the list:\n"
                                          << reachedList;
}

} // namespace
