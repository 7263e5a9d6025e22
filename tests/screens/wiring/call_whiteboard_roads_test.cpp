// The whiteboard of a video call, from the application built as app/main.cpp builds it: signed in on
// its login screen against kamailio (whose registration reply names the whiteboard server, the relay
// fake's web service), Bob (baresip, with video) calls, the user accepts and taps the call page's
// whiteboard button. The ways back to the call, and drawing with a second member over the relay.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/VideoCallViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/screens/startup/shell_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/recording_target.h"
#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/screens/ToolBox.h"
#include "whiteboard/screens/UIFGView.h"
#include "whiteboard/screens/WbToolImages.h"
#include "whiteboard/screens/WhiteBoardViewController.h"
#include "whiteboard/transport/WhiteBoardSession.h"

namespace {

using namespace zavrel;
using namespace zavrel::whiteboard;
using test::waitUntil;
namespace ut = ui::testing;

constexpr int kWait = 20000;

// Bob, a second member of the call's group: a session of his own whose page writes down what it
// replays, and whose builders draw back.
struct QuietHost : WbSessionHost {
    void showProgress(const std::string&) override {}
    void hideProgress() override {}
    void setInviteEnabled(bool) override {}
    void setConnectTitle(const std::string&) override {}
    void showAlert(const std::string&, const std::string&) override {}
    void returnToCall() override {}
};
struct Member {
    wbtest::RecordingTarget target;
    QuietHost host;
    std::unique_ptr<WhiteBoardSession> session;
    std::unique_ptr<WhiteBoardCommands> commands;
    explicit Member(const test::WhiteboardRelay& relay) {
        WbSessionConfig c;
        c.server = "127.0.0.1";
        c.port = relay.port();
        c.group = "g1";
        c.groupPass = "gpw";
        c.user = c.identity = "bob";
        c.webBase = relay.webBase();
        c.replyWaitSeconds = 5;
        session = std::make_unique<WhiteBoardSession>(c, target, &host);
        target.onDocumentInformation = [this](const std::string&) { session->documentsSynchronised(); };
        commands = std::make_unique<WhiteBoardCommands>(*session, [] { return WbPageRef{"base", 1}; });
        session->appear();
    }
    ~Member() {
        session->detachHost();
        session->exit();
    }
    bool live() const { return session->wbStatus() == 6 && session->isConnected(); }
};

class CallWhiteboardRoads : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        relay_ = std::make_unique<test::WhiteboardRelay>();
        ASSERT_TRUE(relay_->ok());
        test::removeTree(FileUtils::whiteboardDirectory());
        // The registrar names the account and the whiteboard server, as the operator's does.
        const std::string sws = relay_->webBase().substr(std::string("http://").size());
        auto registrar = test::peers::kamailioWithDigestAuth();
        std::string& cfg = registrar.files["kamailio.cfg"];
        cfg.insert(cfg.find("if (!save(\"location\"))"),
                   "append_to_reply(\"X-ID: 01001\\r\\nX-Tag: sws=" + sws + "\\r\\n\"); ");
        std::string error;
        kamailio_ = test::PeerProcess::start(registrar, &error);
        ASSERT_TRUE(kamailio_) << error;
        operator_ = std::make_unique<test::FakeOperator>();
        ASSERT_TRUE(operator_->server().ok());
        // Bob's baresip speaks VP8 for video, which the deployment turns on.
        useDefaultSettings({{"NETWORK_WEBSERVER", operator_->base()}, {"MEDIA_CODEC_USE_VP8", true}});
        auto bob = test::peers::baresip("01002");
        bob.files["accounts"] = "<sip:01002@" + registrar_() + ">;auth_pass=secret;regint=300\n";
        // Its tone source plays only at 48 kHz.
        bob.files["config"] += "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n"
                               "module vp8.so\nmodule fakevideo.so\nvideo_source fakevideo,nil\n"
                               "video_display fakevideo,nil\nvideo_size 320x240\nvideo_fps 15\n";
        bob_ = test::PeerProcess::start(bob, &error);
        ASSERT_TRUE(bob_) << error;
        ASSERT_TRUE(bob_->waitForOutput("200 OK", kWait)) << bob_->output();
        foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        config()->setBoolWithKey("AutoLogin", false);
    }
    void TearDown() override {
        engine::NgnAVSession::hangupAll();
        if (app_) {
            app_->terminate();
            app_.reset();
        }
        ui::ProgressHUD::dismiss();
        ShellTest::TearDown();
        if (operator_) operator_->server().stop();
        if (bob_) bob_->stop();
        useRealDefaultSettings();
    }
    std::string registrar_() const { return "127.0.0.1:" + std::to_string(kamailio_->port()); }

    // The application as main builds it, signed in on its login screen as 1001.
    void signIn() {
        wiring::LaunchOptions options;
        options.version = "5.0.0";
        options.listenForHandOver = false;
        options.beforeLaunch = [](screens::iZavrelAppDelegate& d) {
            d.setFreeDiskSpaceSource([] { return 1e12; });
        };
        app_ = wiring::ZavrelApplication::build(std::move(options));
        auto* login = app_->delegate()->loginViewController();
        ASSERT_TRUE(waitUntil([&] { return login->isShown(); }));
        for (auto [field, text] : {std::pair{login->userName(), std::string("1001")},
                                   std::pair{login->password(), std::string("secret")},
                                   std::pair{login->domain(), registrar_()}}) {
            field->setText("");
            ut::tap(*field);
            ut::typeText(*field, text);
        }
        ut::tap(*login->loginButton());
        ASSERT_TRUE(waitUntil(
            [] { return engine::NgnEngine::getInstance()->getSipService()->isRegistered(); }, kWait))
            << kamailio_->output();
        ASSERT_TRUE(waitUntil([&] { return !login->isShown(); }, kWait));
    }
    // Bob calls with video; the user accepts and sees the call's tool bar.
    void acceptBobsVideoCall() {
        ASSERT_TRUE(test::peers::baresipCommand(bob_->port("ctrl"), "dial", "sip:01001@" + registrar_()));
        ASSERT_TRUE(waitUntil(
            [&] {
                page_ = call::ConferencePageViewManager::getActiveConferencePageView();
                return page_ && page_->isOnScreen() && page_->hasVideoCallController();
            },
            kWait))
            << bob_->output();
        auto& video = page_->videoCallController();
        ASSERT_TRUE(
            waitUntil([&] { return video.labelStatus().text() == "Would like Video Call..."; }, kWait));
        QApplication::processEvents();
        ut::tap(video.buttonPick());
        ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }, kWait))
            << video.labelStatus().text() << "\n"
            << bob_->output();
    }
    // The call page's whiteboard button; the board, joined and drawn on.
    WhiteBoardViewController* openBoard() {
        auto& video = page_->videoCallController();
        ut::tap(video.buttonToolBarWhiteBoard());
        if (!waitUntil(
                [&] {
                    return video.whiteBoadController() &&
                           video.whiteBoadController()->presentingViewController();
                },
                kWait))
            return nullptr;
        auto* screen = dynamic_cast<call::CallWhiteboardScreen*>(video.whiteBoadController());
        if (!screen) return nullptr;
        WhiteBoardViewController& board = screen->whiteboard();
        const bool live = waitUntil(
            [&] {
                return board.session() && board.session()->wbStatus() == 6 &&
                       !board.sessionHost()->progressShown();
            },
            kWait);
        return live ? &board : nullptr;
    }
    // Back on the call page, upright, the call going on.
    bool backOnTheCall() {
        auto& video = page_->videoCallController();
        return waitUntil([&] {
            return !video.whiteBoadController()->presentingViewController() && page_->isOnScreen() &&
                   !ui::isScreenLandscape() && video.isToolbarShown();
        });
    }
    // A button of the board's tool bar, as a person reaches it: the bar slid in, scrolled to it.
    static void tapTool(WhiteBoardViewController& board, int tag) {
        if (!board.toolBarShown())
            ut::tap(*board.toolSeletedView()->viewWithTag(WhiteBoardViewController::kToolButtonTag));
        ui::View* b = board.mToolBox()->viewWithTag(tag);
        ASSERT_NE(b, nullptr);
        board.mToolBox()->setContentOffset({std::max(0.0, b->frame().origin.x - 200), 0});
        QApplication::processEvents();
        ut::tap(*b);
        QApplication::processEvents();
    }

    std::unique_ptr<test::WhiteboardRelay> relay_;
    std::unique_ptr<test::PeerProcess> kamailio_, bob_;
    std::unique_ptr<test::FakeOperator> operator_;
    std::unique_ptr<wiring::ZavrelApplication> app_;
    std::shared_ptr<call::ConferencePageView> page_;
};

} // namespace

TEST_F(CallWhiteboardRoads, EscapeAndTheBarsBackReturnToTheCallAndEscapeClosesAPopUpFirst) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board) << relay_->members().size();
    EXPECT_TRUE(ui::isScreenLandscape());

    // Escape: back on the call, which goes on.
    ut::pressEscape(*board->view());
    EXPECT_TRUE(backOnTheCall());

    // The whiteboard button opens the same board again; the bar's Back returns too.
    ASSERT_EQ(openBoard(), board);
    tapTool(*board, ToolBox::BTN_RETURN_TAG);
    EXPECT_TRUE(backOnTheCall());

    // With the text panel open, Escape closes the panel and keeps the board; the next one leaves.
    ASSERT_EQ(openBoard(), board);
    tapTool(*board, ToolBox::BTN_TEXT_TAG);
    ASSERT_FALSE(board->textInputView()->isHidden());
    ut::pressEscape(*board->view());
    EXPECT_TRUE(board->textInputView()->isHidden());
    EXPECT_TRUE(page_->videoCallController().whiteBoadController()->presentingViewController());
    ut::pressEscape(*board->view());
    EXPECT_TRUE(backOnTheCall());

    // Still a member all along: the relay saw one join.
    EXPECT_EQ(relay_->members(), (std::vector<std::string>{"01001"}));
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// Drawing with a second member on the board of the call: texts keep their place between strokes on
// the relay and on both pages, Undo looks usable after a stroke, a Select drag moves the member's
// object on his page too, the member's pan moves the page, and the server's message shows.
TEST_F(CallWhiteboardRoads, TheCallsBoardDrawsInOrderWithASecondMember) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    Member bob(*relay_);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, kWait));
    const std::string me = relay_->members().front() + "|draw>";
    UIFGView& pad = *board->getCurrenPad();

    // Undo is grey until something is drawn.
    ToolBox& bar = *board->mToolBox();
    auto undoLooks = [&](const char* image) {
        return bar.mUndoBtn()->backgroundImageForState(ui::StateNormal).pngData() ==
               wbToolImage(image).pngData();
    };
    EXPECT_TRUE(undoLooks("undo_g.png"));

    // Lines from the shape pop-up with a typed text between each two, made quickly one after another.
    ui::View& panel = *board->textInputView();
    auto* field = dynamic_cast<ui::TextField*>(panel.viewWithTag(WhiteBoardViewController::kTextFieldTag));
    ASSERT_NE(field, nullptr);
    auto chooseLine = [&] {
        tapTool(*board, ToolBox::BTN_CIRCLE_TAG); // also places a text box that shows
        ut::tap(*board->shapeSelectionView()->subviews()[1]);
        ut::tap(*board->view(), ui::Point{568 - 24, 25}); // the bar slides out of the page's way
    };
    auto line = [&](double y) {
        ut::press(pad, {100, y});
        ut::moveTo(pad, {200, y + 5});
        ut::release(pad, {300, y + 10});
    };
    chooseLine();
    ASSERT_EQ(board->getCurrenPaintMode(), 0);
    std::string expected;
    for (int round = 0; round < 5; ++round) {
        line(60 + round * 22);
        tapTool(*board, ToolBox::BTN_TEXT_TAG);
        ut::typeText(*field, "t" + std::to_string(round));
        ut::tap(*panel.viewWithTag(WhiteBoardViewController::kTextSaveTag));
        chooseLine();
        line(70 + round * 22);
        expected += "LTL";
    }
    auto relayKinds = [&] {
        std::string kinds;
        for (const auto& r : relay_->received()) {
            if (r.rfind(me, 0) != 0) continue;
            if (r.find(">shape>line>") != std::string::npos) kinds += 'L';
            if (r.find(">text>") != std::string::npos) kinds += 'T';
        }
        return kinds;
    };
    auto bobsKinds = [&] {
        std::string kinds;
        for (const auto& c : bob.target.calls()) {
            if (c.rfind("line ", 0) == 0) kinds += 'L';
            if (c.rfind("text ", 0) == 0) kinds += 'T';
        }
        return kinds;
    };
    EXPECT_TRUE(waitUntil([&] { return relayKinds().size() >= expected.size(); }, kWait));
    EXPECT_EQ(relayKinds(), expected);
    std::string onPage;
    for (const auto& o : pad.getTrackPath())
        onPage += o.cell.isText() ? 'T' : 'L';
    EXPECT_EQ(onPage, expected);
    EXPECT_TRUE(waitUntil([&] { return bobsKinds().size() >= expected.size(); }, kWait));
    EXPECT_EQ(bobsKinds(), expected);
    EXPECT_TRUE(waitUntil([&] { return undoLooks("undo_p.png"); }));

    // Bob's rectangle, dragged with Select: Bob's page moves it too.
    const size_t before = pad.getTrackCount();
    bob.commands->synDrawRect({"400.0", "200.0", "550.0", "290.0"}, WbColor::rgb(0, 0, 1), 3.0, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return pad.getTrackCount() == before + 1; }, kWait));
    tapTool(*board, ToolBox::BTN_SELECT_TAG);
    ASSERT_EQ(board->getCurrenPaintMode(), 11);
    ut::tap(*board->view(), ui::Point{568 - 24, 25});
    ut::press(pad, {450, 230});
    ut::moveTo(pad, {470, 240});
    ut::release(pad, {490, 250});
    const std::string moved = ">control>move>" + std::to_string(before) + ">";
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& r : relay_->received())
            if (r.rfind(me, 0) == 0 && r.find(moved) != std::string::npos) return true;
        return false;
    })) << moved;
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& c : bob.target.calls())
            if (c.rfind("move " + std::to_string(before) + " ", 0) == 0) return true;
        return false;
    }));

    // In Move, Bob's pan moves the page.
    tapTool(*board, ToolBox::BTN_MOVE_TAG);
    ASSERT_EQ(board->getCurrenPaintMode(), 7);
    bob.commands->scrollViewDidEndDragging(150, 80, 1.0);
    EXPECT_TRUE(waitUntil([&] { return board->scrollView()->contentOffset() == ui::Point{150, 80}; }, kWait));

    // The server's message.
    relay_->sendToAll(test::relayFrame("server", "sim>Group closes soon", false));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& a : ut::shownAlerts())
            if (a->title() == "Message from server" && a->message() == "Group closes soon") return true;
        return false;
    }));
    EXPECT_TRUE(ut::answerAlert("OK"));

    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// A mark belongs to its page: Bob marks page 3 of the call's board; the user's Next page takes it
// away with its page, Previous page brings it back.
TEST_F(CallWhiteboardRoads, AMarkStaysOnItsPageAsTheUserTurnsThePages) {
    test::WhiteboardRelay::Options o;
    o.docInfo = R"({"documents":{"base":{"doc_info":"4>1>base"}},"current_page":"0>base>1"})";
    relay_->setOptions(o);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    Member bob(*relay_);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, kWait));
    auto showsPage = [&](int n) {
        return waitUntil(
            [&] {
                return board->pages()->documents().currPage() == n - 1 &&
                       board->pageIndexLabel()->text() == std::to_string(n);
            },
            kWait);
    };
    const CanvasModel& page = board->getCurrenPad()->mainPad().model();
    bob.commands->navigate("base", 3);
    ASSERT_TRUE(showsPage(3));
    const std::vector<std::string> region{"100.0", "120.0", "300.0", "200.0"};
    bob.commands->synMarker(&region);
    const WbRect mark{100, 120, 200, 80};
    ASSERT_TRUE(waitUntil([&] { return page.markRect() == mark; }, kWait));

    ut::tap(*board->nextPageBtn());
    ASSERT_TRUE(showsPage(4));
    EXPECT_EQ(page.markRect(), WbRect{});
    ut::tap(*board->prevPageBtn());
    ASSERT_TRUE(showsPage(3));
    EXPECT_EQ(page.markRect(), mark);
    // Bob followed both turns.
    EXPECT_TRUE(waitUntil([&] {
        std::string turns;
        for (const auto& c : bob.target.calls())
            if (c.rfind("navi base/", 0) == 0) turns += c.substr(10, 1);
        return turns.size() >= 3 && turns.substr(turns.size() - 2) == "43";
    }));

    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// A page's stored history comes before what a member draws right after turning to it: Bob turns the
// call's board page by page, drawing at once on each.
TEST_F(CallWhiteboardRoads, APagesStoredHistoryComesBeforeAStrokeRightAfterThePageTurn) {
    test::WhiteboardRelay::Options o;
    std::string pages;
    for (int p = 2; p <= 5; ++p)
        pages += std::string(p > 2 ? "," : "") + "\"" + std::to_string(p) +
                 R"(":{"command_list":"shape>line>0>0>-65536>5.0>0>0>4>120.0>120.0>520.0>160.0>"})";
    o.docInfo = R"({"documents":{"base":{"doc_info":"5>1>base","pages":{)" + pages +
                R"(}}},"current_page":"0>base>1"})";
    relay_->setOptions(o);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    Member bob(*relay_);
    ASSERT_TRUE(waitUntil([&] { return bob.live(); }, kWait));
    const std::vector<std::string> v{"10.0", "300.0", "400.0", "320.0"};
    for (int p = 2; p <= 5; ++p) {
        bob.commands->navigate("base", p);
        bob.commands->synDrawLine(v, WbColor::rgb(0, 0, 1), 2, 0);
    }
    UIFGView& pad = *board->getCurrenPad();
    ASSERT_TRUE(waitUntil(
        [&] { return board->pages()->documents().currPage() == 4 && pad.getTrackCount() == 2; }, kWait));
    // Every page: the stored red line, then Bob's blue one.
    const int red = -65536, blue = -16776961;
    for (int p = 2; p <= 5; ++p) {
        SCOPED_TRACE(p);
        const std::vector<CanvasObject> objects =
            p == 5 ? pad.getTrackPath() : board->pages()->documents().document(0)->page(p - 1)->mTrackPath;
        ASSERT_EQ(objects.size(), 2u);
        EXPECT_EQ(FileUtils::wireColor(objects[0].cell.getPathColor()), red);
        EXPECT_EQ(FileUtils::wireColor(objects[1].cell.getPathColor()), blue);
    }

    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());
    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}
