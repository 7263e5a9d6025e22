// The application built as app/main.cpp builds it, signed in against kamailio on 127.0.0.1 with the
// operator's web API faked, is walked from every tab as a person would, and through the calls a person
// has with Bob Brown, a second account at the registrar (baresip, answering by itself): dialled on the
// Keypad, and ringing in from Bob; and through the whiteboard Bob's invitation opens. The sound device
// hears silence, as a quiet microphone would. Every screen class of the
// product must be reached (or be on the list below with the reason and the test that proves its
// opener); no tap may say a feature is not available or log an error; every screen reached has a
// way back. The map goes to $ZAVREL_SCREEN_MAP (scripts/crawl-screens copies it to docs/screens.md),
// else to screens.md in the working folder.
#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

#include "tests/app/crawler/crawl_application_fixture.h"

using crawltest::CrawlApplication;
namespace crawl = zavrel::test::crawl;

namespace {

// Screen classes a crawl from the tab bar cannot reach, each with why and the test that proves how a
// person opens it.
struct Unreachable {
    std::string screen;
    std::string why;
};
const std::vector<Unreachable> kUnreachable = {
    {"PopUpMCUViewController",
     "opens on the server's news of a running meeting, not on a tap; opener proved by "
     "tests/screens/startup/meeting_notice_test.cpp "
     "(MeetingNotice.ARunningMeetingShowsItsPopUpAndOtherwiseABannerTellsOfIt)"},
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
    {"WholeTextViewController",
     "from a text longer than a bubble shows, which the fresh account has none of; "
     "opener proved by tests/screens/wiring/wiring_test.cpp"},
    {"ChatMapViewController", "from a received place or the Location item, which needs this machine's "
                              "position configured; opener proved by "
                              "tests/screens/chat/chat_media_screen_test.cpp"},
    {"ChatVideoViewController", "from a movie in a conversation, which the fresh account has none of; "
                                "opener proved by tests/screens/chat/chat_app_media_integration_test.cpp"},
    {"ChatPageStandIn", "stands in for a call's chat page where no chat screen is installed: the "
                        "application always installs its own (CallChatPage, reached from a call); opener "
                        "proved by tests/screens/wiring/call_chat_page_test.cpp"},
    {"CallSharingScreenStandIn", "stands in for a call's whiteboard or documents where no such screen is "
                                 "installed: the application always installs its own; opener proved by "
                                 "tests/screens/call/sharing_test.cpp"},
    {"FolvetViewController",
     "a call's presentation: opens on a document of the call's document list, which the crawl's fake "
     "leaves empty; opener proved by tests/screens/call/presentation_test.cpp (as "
     "PDFExampleViewController)"},
    {"PDFExampleViewController", "a call's presentation: opens on a document of the call's document list, "
                                 "which the crawl's fake leaves empty; opener proved by "
                                 "tests/screens/call/presentation_test.cpp"},
    {"DBDownloadFile", "a call's Dropbox picker: needs a linked Dropbox account; opener proved by "
                       "tests/screens/call/dropbox_picker_test.cpp"},
    {"DocumentEditorForGroupViewController",
     "from a meeting's documents: needs a meeting at an MCU; opener proved by "
     "tests/screens/sharing/document_screens_test.cpp"},
    {"QRCodeContentViewController", "shows what a scanned code holds: needs a camera; opener proved by "
                                    "tests/screens/sharing/qr_scanner_test.cpp"},
    {"FacebookPickerViewController", "the Social page's sign-in goes to a browser first; opener proved by "
                                     "tests/screens/sharing/social_screen_test.cpp"},
    {"TweetComposeViewController",
     "the Social page's Twitter pane lists followers only for a Twitter account, which the crawl has none "
     "of; opener proved by tests/screens/sharing/social_screen_test.cpp "
     "(SocialScreenTest.AFollowersTapOpensTheComposerAndCancelClosesIt)"},
};

// Failures the crawl finds today, each with its issue (matched on the screen, or the alert's text).
// Any other fails the test, and so does one of these once fixed (so that its entry goes).
struct KnownProblem {
    crawl::ProblemKind kind;
    std::string screen;
    std::string why;
};
const std::vector<KnownProblem> kKnownProblems = {};

std::string sourceRoot() {
    const char* dir = std::getenv("ZAVREL_SOURCE_DIR");
    return dir ? dir : ".";
}

TEST_F(CrawlApplication, ReachesEveryScreenWithAWayBackAndNoFeatureMissing) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_EQ(chatRoom_->open(*app_, kamailio_->port()), "");
    kitbase_test::LogCapture log;

    crawl::Options options;
    options.home = [this] { return crawl::CrawlChatRoom::rest(*app_) && home(); };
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
    // A room's chat and panel are screens of their own; its push-to-talk screen is reached again after
    // it was hidden.
    options.screenKind = crawl::CrawlChatRoom::screenKind;
    options.roots.push_back(crawl::CrawlChatRoom::pushToTalkAgain());
    // A call to Bob dialled on the Keypad, audio and video, and one from Bob. Each call's controls are
    // walked with the call going on; its End (or Deny) is tapped last.
    options.pictureName = [this](const ui::View& button) {
        const std::string name = crawl::CrawlChatRoom::pictureName(button);
        return name.empty() ? pictureName(button) : name;
    };
    crawl::namePictureButtons(options.pictureName);
    // The whiteboard's menus lie below its tool bar and the bar's pop-ups, and the chat with Bob is first
    // met through the room's panel, with its schedule mode three steps further: two more than the default.
    options.maxDepth = 8;
    // The whiteboard's tool bar is wider than the screen: its last tools are scrolled into sight.
    options.sidewaysStrip = [](const ui::View& strip) {
        return dynamic_cast<const zavrel::whiteboard::ToolBox*>(&strip) != nullptr;
    };
    // Rows whose inner controls are tapped too: the contacts' grid row (its tiles and buttons) and a
    // meetings history row (its detail button). Only these: inside every row the walk wanders.
    options.insideCells = [](const ui::View& cell) {
        if (dynamic_cast<const zavrel::contacts::CellSL*>(&cell)) return true;
        auto* row = dynamic_cast<const ui::TableViewCell*>(&cell);
        if (!row || !row->accessoryButton()) return false;
        for (const ui::View* up = row->superview(); up; up = up->superview())
            if (up->viewController())
                return dynamic_cast<const zavrel::meetings::MeetingRoomsController*>(up->viewController()) !=
                       nullptr;
        return false;
    };
    std::vector<std::vector<std::string>> calls;
    for (int key : {zavrel::dialer::kKeyAudioCall, zavrel::dialer::kKeyVideoCall}) {
        ASSERT_TRUE(home());
        const auto path = dialBob(key);
        ASSERT_EQ(path.size(), 2 + std::string(kBob).size()) << "the Keypad or its call key is not on screen";
        calls.push_back(path);
    }
    const std::string bobCallsEvent = "event “Bob calls”";
    options.events[bobCallsEvent] = [this] { return bobCalls(); };
    calls.push_back({bobCallsEvent});
    // The whiteboard Bob's invitation opens over the tabs, once his calls are over.
    const std::string invitationEvent = "event “Bob invites to his whiteboard”";
    options.events[invitationEvent] = [this] { return bobInvitesToHisWhiteboard(); };
    calls.push_back({invitationEvent});
    // First, so that the map shows each call page as the Keypad reaches it.
    options.roots.insert(options.roots.begin(), calls.begin(), calls.end());
    options.endingTitles = {"End", "Deny"};
    // A call a tap placed is followed until it is answered or refused, and a call that ends until its
    // page has closed.
    options.busy = [this] { return busy(); };
    options.takeErrors = [&log] {
        auto lines = log.lines(TSK_DEBUG_LEVEL_ERROR);
        auto fatal = log.lines(TSK_DEBUG_LEVEL_FATAL);
        lines.insert(lines.end(), fatal.begin(), fatal.end());
        log.clear();
        return lines;
    };
    crawl::Crawler crawler(options);
    crawler.run();
    EXPECT_TRUE(crawl::CrawlChatRoom::reachedAgain(crawler)) << "the push-to-talk screen was not shown again";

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
                return crawl::derivesFrom(all, crawl::unqualified(r.name), s.name) ||
                       std::any_of(r.within.begin(), r.within.end(), [&](const std::string& container) {
                           return crawl::derivesFrom(all, crawl::unqualified(container), s.name);
                       });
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
