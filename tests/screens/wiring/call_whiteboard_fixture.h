// The call whiteboard's set-up, shared by its road tests: the application built as app/main.cpp
// builds it, signed in on its login screen against kamailio (whose registration reply names the
// whiteboard server, the relay fake's web service unless a test names another), Bob (baresip, with
// video) calling, the call accepted and its whiteboard opened; Bob as a second member of the group.
#pragma once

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
#include "tests/screens/engine_events.h"
#include "tests/screens/startup/shell_fixture.h"
#include "tests/screens/wiring/bob_peer.h"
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
#include "whiteboard/transport/WbGroupService.h"
#include "whiteboard/transport/WhiteBoardSession.h"
#include <QApplication>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace callboard {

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
        // Nothing of an earlier test lies over the screen, where this one taps (a message's banner
        // over the board's tool bar took the tap that chose a tool).
        ASSERT_TRUE(ui::Window::windows().empty()) << "a window of an earlier test is still shown";
        relay_ = std::make_unique<test::WhiteboardRelay>();
        ASSERT_TRUE(relay_->ok());
        test::removeTree(FileUtils::whiteboardDirectory());
        // The registrar names the account and the whiteboard server, as the operator's does.
        const std::string sws = sws_.empty() ? relay_->webBase().substr(std::string("http://").size()) : sws_;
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
        bob_ = wiringtest::startBob(registrar_(), true, &error, kWait);
        ASSERT_TRUE(bob_) << error << "\nthe registrar:\n" << kamailio_->output();
        foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        config()->setBoolWithKey("AutoLogin", false);
    }
    void TearDown() override {
        engine::NgnAVSession::hangupAll();
        if (app_) {
            app_->terminate();
            app_.reset();
        }
        // What the application put over the screen outlives it in this process: the HUD, and the banner
        // of a message that came during the call (a whiteboard invitation's), shown for a few seconds.
        ui::ProgressHUD::dismissAll();
        ui::Banner::dismiss();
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
        ASSERT_TRUE(wiringtest::bobDials(*bob_, registrar_()));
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
    // Bob's invitation to the relay's group as his board's connection panel sends it (no meeting named),
    // arriving over the call as the SIP service posts a text message.
    void bobInvites() {
        const test::WhiteboardRelayOptions group;
        calltest::postIncomingText(
            "01002", wbInvitationText("127.0.0.1", relay_->port(), group.group, group.groupPassword, ""));
        QApplication::processEvents();
    }
    // Bob hangs up: the call's page and its board close, the window upright again.
    bool bobHangsUp() {
        return test::peers::baresipCommand(bob_->port("ctrl"), "hangup", "") &&
               waitUntil([&] { return !page_->isOnScreen() && !ui::isScreenLandscape(); }, kWait);
    }
    // Signed in, in Bob's video call, on the call's board and back on the call's page from it.
    void leaveTheCallsBoardForThePage(WhiteBoardViewController*& board) {
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
        board = openBoard();
        ASSERT_TRUE(board);
        tapTool(*board, ToolBox::BTN_RETURN_TAG);
        ASSERT_TRUE(backOnTheCall());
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

    // The whiteboard server the registrar names (host:port); empty: the relay's web service.
    std::string sws_;
    std::unique_ptr<test::WhiteboardRelay> relay_;
    std::unique_ptr<test::PeerProcess> kamailio_, bob_;
    std::unique_ptr<test::FakeOperator> operator_;
    std::unique_ptr<wiring::ZavrelApplication> app_;
    std::shared_ptr<call::ConferencePageView> page_;
};

} // namespace callboard
