// The application built as app/main.cpp builds it, signed in against kamailio on 127.0.0.1 with the
// operator's web API faked, a whiteboard relay, a chat server with a push-to-talk room, and Bob Brown
// (baresip, answering by itself) at the registrar: what the screen crawl and the wander start from.
#pragma once

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "kit/base/tsk_debug.h"
#include "platform/av/AudioDevice.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallInvitations.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/VideoCallViewController.h"
#include "screens/contacts/CellSL.h"
#include "screens/dialer/NumberEntry.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/app/crawler/crawl_chat_room.h"
#include "tests/app/crawler/screen_classes.h"
#include "tests/app/crawler/screen_crawler.h"
#include "tests/fixtures/operator_directory.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/fixtures/past_meeting.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/kit/base/log_capture.h"
#include "tests/screens/startup/shell_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"
#include "whiteboard/screens/ToolBox.h"
#include "whiteboard/screens/WhiteBoardViewController.h"
#include "whiteboard/transport/WhiteBoardSession.h"
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unistd.h>

namespace crawltest {

namespace crawl = zavrel::test::crawl;
namespace ut = ui::testing;
using zavrel::engine::NgnEngine;
using zavrel::test::waitUntil;

class CrawlApplication : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        std::string error;
        // The whiteboard server of calls: the relay and its web service.
        relay_ = std::make_unique<zavrel::test::WhiteboardRelay>();
        ASSERT_TRUE(relay_->ok());
        const std::string sws = relay_->webBase().substr(std::string("http://").size());
        // The registrar names the account (X-ID), the whiteboard and push-to-talk servers (X-Tag), as the
        // operator's does: the friend list and the other web requests go out under that id.
        auto registrar = zavrel::test::peers::kamailioWithDigestAuth();
        std::string& cfg = registrar.files["kamailio.cfg"];
        cfg.insert(cfg.find("if (!save(\"location\"))"),
                   "append_to_reply(\"X-ID: 01001\\r\\nX-Tag: sws=" + sws + ";" +
                       crawl::CrawlChatRoom::kRegistrarTag + "\\r\\n\"); ");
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
        // A microphone that hears silence, so that the recorder opens as on a machine with one.
        previousSound_ = zavrel::av::AudioDeviceConfiguration::current();
        zavrel::av::AudioDeviceConfiguration silence;
        silence.kind = zavrel::av::AudioDeviceKind::File;
        zavrel::av::AudioDeviceConfiguration::setCurrent(silence);
        // Bob's baresip speaks VP8 for video, which the deployment turns on.
        chatRoom_ = crawl::CrawlChatRoom::start("01001", "secret", kBob, &error);
        ASSERT_TRUE(chatRoom_) << error;
        useDefaultSettings(chatRoom_->withChatServer(
            {{"NETWORK_WEBSERVER", operator_->base()}, {"MEDIA_CODEC_USE_VP8", true}}));
        ASSERT_NO_FATAL_FAILURE(startBob());
        zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        ASSERT_NO_FATAL_FAILURE(keepAPastMeeting());
        config()->setBoolWithKey("AutoLogin", false);
    }
    void TearDown() override {
        if (app_) {
            app_->terminate();
            app_.reset();
        }
        ui::ProgressHUD::dismissAll();
        ShellTest::TearDown();
        if (operator_) operator_->server().stop();
        if (bob_) bob_->stop();
        useRealDefaultSettings();
        zavrel::av::AudioDeviceConfiguration::setCurrent(previousSound_);
    }

    // A meeting held earlier today, kept in the meetings' history, so that the history has a row whose
    // detail button opens the people of that meeting.
    static void keepAPastMeeting() {
        ::unlink(zavrel::meetings::MeetingDatabase::path().c_str());
        ASSERT_TRUE(zavrel::test::keepPastMeeting("77", "Morning review", "01002,0,01003,0"));
    }
    // Bob Brown's account (01002) at the registrar: baresip answering calls by itself, with a tone and
    // a moving test picture, as scripts/local-peer runs it. Ready once the registrar took it in.
    void startBob() {
        auto bob = zavrel::test::peers::baresip(kBob);
        const std::string registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
        bob.files["accounts"] =
            "<sip:" + std::string(kBob) + "@" + registrar + ">;auth_pass=secret;regint=300;answermode=auto\n";
        // His one contact, the account the crawl signs in as: where his messages go.
        bob.files["contacts"] = "\"Alice\" <sip:01001@" + registrar + ">\n";
        bob.files["config"] += "module_app contact.so\n";
        bob.files["config"] += "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n"
                               "module vp8.so\nmodule fakevideo.so\nvideo_source fakevideo,nil\n"
                               "video_display fakevideo,nil\nvideo_size 320x240\nvideo_fps 15\n";
        std::string error;
        bob_ = zavrel::test::PeerProcess::start(bob, &error);
        ASSERT_TRUE(bob_) << error;
        ASSERT_TRUE(bob_->waitForOutput("200 OK", 20000)) << "Bob never registered:\n" << bob_->output();
    }
    // Bob calls the account the crawl signed in as; true once its call rings on the window.
    bool bobCalls() {
        const std::string registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
        // Bob's line is free once each call he placed or took has closed.
        auto count = [](const std::string& text, const std::string& what) {
            size_t n = 0;
            for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
                ++n;
            return n;
        };
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::string out = bob_->output();
                return count(out, "session closed") >=
                       count(out, "connecting to") + count(out, "answering call");
            },
            10000))
            << bob_->output();
        if (!zavrel::test::peers::baresipCommand(bob_->port("ctrl"), "dial", "sip:01001@" + registrar))
            return false;
        const bool rings = waitUntil(
            [] {
                auto page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView();
                return page && page->isOnScreen() && page->avSession() &&
                       page->avSession()->getState() == zavrel::call::kCallIncoming;
            },
            20000);
        EXPECT_TRUE(rings) << "Bob's call never rang:\n" << bob_->output() << kamailio_->output();
        return rings;
    }
    // Bob sends the account an invitation to his whiteboard group at the relay, as his call page does
    // (naming a call the account is no longer in); true once the whiteboard it opens is on the window.
    bool bobInvitesToHisWhiteboard() {
        const std::string invitation = zavrel::call::whiteboardInvitationBody(
            {"127.0.0.1", relay_->port(), zavrel::test::WhiteboardRelayOptions().group,
             zavrel::test::WhiteboardRelayOptions().groupPassword, ""},
            "bobs-earlier-call");
        if (!zavrel::test::peers::baresipCommand(bob_->port("ctrl"), "message", invitation)) return false;
        const bool opened = waitUntil(
            [] {
                return dynamic_cast<zavrel::whiteboard::WhiteBoardViewController*>(
                           crawl::front().controller) != nullptr;
            },
            20000);
        EXPECT_TRUE(opened) << "Bob's invitation opened no whiteboard:\n" << bob_->output();
        return opened;
    }
    // The buttons of the Keypad and of a call's pages that show only a picture, named as a person
    // tells them apart.
    std::string pictureName(const ui::View& button) const {
        std::vector<std::pair<const ui::View*, const char*>> names;
        if (keypad_)
            names = {{keypad_->key(zavrel::dialer::kKeyAudioCall), "Call"},
                     {keypad_->key(zavrel::dialer::kKeyVideoCall), "Video call"},
                     {keypad_->key(zavrel::dialer::kKeyMessage), "Message"},
                     {keypad_->key(zavrel::dialer::kKeyBackspace), "Backspace"}};
        if (auto page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView()) {
            if (page->hasAudioCallController()) {
                auto& a = page->audioCallController();
                names.insert(names.end(), {{&a.buttonMute(), "Mute"},
                                           {&a.buttonSpeaker(), "Speaker"},
                                           {&a.buttonHold(), "Hold"},
                                           {&a.buttonNumpad(), "Keypad"},
                                           {&a.buttonMessage(), "Message"}});
            }
            if (page->hasVideoCallController()) {
                auto& v = page->videoCallController();
                names.insert(names.end(), {{&v.buttonToolBarEnd(), "End"},
                                           {&v.buttonToolBarMute(), "Mute"},
                                           {&v.buttonToolBarToggle(), "Switch camera"},
                                           {&v.buttonToolBarVideo(), "Camera"},
                                           {&v.buttonToolBarSpeaker(), "Speaker"},
                                           {&v.buttonToolBarAudioVideo(), "Audio only"},
                                           {&v.buttonToolBarWhiteBoard(), "Whiteboard"},
                                           {&v.buttonToolChat(), "Chat"},
                                           {&v.buttonToolBarInvite(), "Invite"},
                                           {&v.buttonToolBarRecord(), "Record"},
                                           {&v.buttonToolBarOptionMenu(), "Options"}});
            }
        }
        if (auto* board =
                dynamic_cast<zavrel::whiteboard::WhiteBoardViewController*>(crawl::front().controller)) {
            using Board = zavrel::whiteboard::WhiteBoardViewController;
            ui::View& root = *board->view();
            names.insert(names.end(),
                         {{board->toolSeletedView()->viewWithTag(Board::kToolButtonTag), "Tools"},
                          {board->collapseBtn(), "Hide tools"},
                          {board->btnCover(), "Pages"},
                          {root.viewWithTag(Board::kHideCoverTag), "Hide pages"},
                          {root.viewWithTag(Board::kNewPageTag), "New page"},
                          {root.viewWithTag(Board::kGotoPageTag), "Documents"},
                          {root.viewWithTag(Board::kOkSlideTag), "Turn to page"},
                          {board->nextPageBtn(), "Next page"},
                          {board->prevPageBtn(), "Previous page"}});
            // The shape pop-up's buttons, in the order it places them.
            const char* shapes[] = {"Line", "Brush", "Rectangle", "Circle", "Ellipse"};
            size_t shape = 0;
            for (const auto& sub : board->shapeSelectionView()->subviews())
                if (dynamic_cast<const ui::Button*>(sub.get()) && shape < std::size(shapes))
                    names.push_back({sub.get(), shapes[shape++]});
            // The colour swatches of the drawing settings and of the text panel.
            if (button.tag() == Board::kSwatchTag) names.push_back({&button, "Colour"});
        }
        for (const auto& [view, name] : names)
            if (view == &button) return name;
        // A row's detail button (a meetings history row's).
        if (auto* row = dynamic_cast<const ui::TableViewCell*>(button.superview());
            row && row->accessoryButton() == &button)
            return "Details";
        // A tool bar's button is told by the caption under it.
        if (const ui::View* bar = button.superview())
            for (const auto& sub : bar->subviews())
                if (auto* caption = dynamic_cast<const ui::Label*>(sub.get());
                    caption && caption->frame().origin.y == button.frame().maxY() &&
                    caption->frame().origin.x <= button.frame().midX() &&
                    caption->frame().maxX() >= button.frame().midX())
                    return caption->text();
        return {};
    }
    // The Keypad's tab and the keys that dial Bob and place an audio or a video call to him.
    std::vector<std::string> dialBob(int callKey) {
        auto* tabs = app_->delegate()->tabBarController();
        for (size_t i = 0; i < tabs->viewControllers().size(); ++i) {
            tabs->setSelectedIndex(i);
            crawl::settle();
            auto* keypad = dynamic_cast<zavrel::dialer::NumpadViewController*>(crawl::front().controller);
            if (!keypad) continue;
            keypad_ = keypad;
            std::vector<std::string> path = {"tab “" + tabs->viewControllers()[i]->tabBarItem().title() +
                                             "”"};
            for (const char* digit = kBob; *digit; ++digit)
                path.push_back("button “" + std::string(1, *digit) + "”");
            for (const auto& c : crawl::controlsOf(crawl::front(), {}))
                if (c.view == keypad->key(callKey)) path.push_back(c.key);
            return path;
        }
        return {};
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
    static void answerAlertsAndSheets() {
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
    }

    bool home() {
        while (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            QApplication::processEvents();
        }
        answerAlertsAndSheets();
        // A call the crawl placed (a chat's call button) ends; its screen closes with it.
        // Its page closes at once rather than after its moment of "call ended".
        using zavrel::engine::NgnAVSession;
        if (NgnAVSession::hasSessions()) {
            NgnAVSession::hangupAll();
            waitUntil(
                [] {
                    return !NgnAVSession::getSessionWithPredicate([](NgnAVSession& s) {
                        return s.getState() != zavrel::engine::INVITE_STATE_TERMINATED;
                    });
                },
                10000);
        }
        if (auto page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView();
            page && page->callPage())
            page->callPage()->closeView();
        waitUntil([] { return !NgnAVSession::hasSessions(); }, 10000);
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
        // As at a start: More shows its list again, not the tab last left there.
        tabs->showMoreList();
        tabs->setSelectedIndex(0);
        crawl::settle();
        // The answer of a request a screen left behind may tell its outcome meanwhile (a refused
        // meeting): read, as a person reads it.
        answerAlertsAndSheets();
        const crawl::Front f = crawl::front();
        return f.window == app_->delegate()->window() && !f.alert && !f.sheet;
    }

    // True while a call the last tap placed or answered is still on its way, or a whiteboard is still
    // joining: a person waits to see what the tap did.
    bool busy() {
        if (crawl::CrawlChatRoom::busy()) return true;
        using namespace zavrel::engine;
        std::vector<long> calls;
        NgnAVSession::getSessionWithPredicate([&](NgnAVSession& s) {
            calls.push_back(s.getId());
            return false;
        });
        for (long id : calls)
            if (auto page = zavrel::call::ConferencePageViewManager::registeredPageView(id)) watch(*page);
        std::erase_if(waiting_, [](const auto& w) { return !stillWaiting(w.first, w.second); });
        if (!waiting_.empty()) return true;
        // A whiteboard is drawn on once its documents are in (live, status 6) and its joining mask,
        // which takes every tap, has gone.
        if (auto* board =
                dynamic_cast<zavrel::whiteboard::WhiteBoardViewController*>(crawl::front().controller);
            board && board->session() &&
            (board->session()->wbStatus() != 6 || board->sessionHost()->progressShown()))
            return true;
        if (NgnAVSession::getSessionWithPredicate([](NgnAVSession& s) {
                const int state = s.getState();
                return state == INVITE_STATE_NONE || state == INVITE_STATE_INPROGRESS ||
                       state == INVITE_STATE_TERMINATING ||
                       (s.isOutgoing() &&
                        (state == INVITE_STATE_REMOTE_RINGING || state == INVITE_STATE_EARLY_MEDIA));
            }))
            return true;
        // A call the engine has connected whose page has not shown it yet: the event is still on its
        // way to the main thread, and the controls of a connected call come with it.
        if (NgnAVSession::getSessionWithPredicate([](NgnAVSession& s) {
                if (s.getState() != INVITE_STATE_INCALL) return false;
                auto page = zavrel::call::ConferencePageViewManager::registeredPageView(s.getId());
                if (!page || !page->isOnScreen()) return false;
                if (page->hasVideoCallController() && page->callPage() == &page->videoCallController())
                    return !page->videoCallController().isDurationTimerRunning();
                if (page->hasAudioCallController() && page->callPage() == &page->audioCallController())
                    return !page->audioCallController().isDurationTimerRunning();
                return false;
            }))
            return true;
        auto page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView();
        return page && page->isOnScreen() &&
               (!page->avSession() || page->avSession()->getState() >= zavrel::call::kCallTerminating);
    }

    static constexpr const char* kBob = "01002";
    std::unique_ptr<zavrel::test::PeerProcess> kamailio_, bob_;
    std::unique_ptr<zavrel::test::FakeOperator> operator_;
    std::unique_ptr<zavrel::test::WhiteboardRelay> relay_;
    std::unique_ptr<zavrel::test::OperatorDirectory> directory_;
    std::unique_ptr<crawl::CrawlChatRoom> chatRoom_;
    std::unique_ptr<zavrel::wiring::ZavrelApplication> app_;
    zavrel::av::AudioDeviceConfiguration previousSound_;
    zavrel::dialer::NumpadViewController* keypad_ = nullptr;
    // Taps whose outcome the page shows only once the peer answered: Accept on a call that rings in,
    // and Audio only (a re-INVITE). The crawl waits for it, as a person waits to see the change.
    void watch(zavrel::call::ConferencePageView& page) {
        std::weak_ptr<ui::ViewController> weak = page.shared_from_this();
        auto on = [&](ui::Button& button, bool audioOnly) {
            if (!instrumented_.insert(&button).second) return;
            button.addTarget(
                [this, weak, audioOnly] {
                    if (auto p = std::static_pointer_cast<zavrel::call::ConferencePageView>(weak.lock()))
                        waiting_[p->sessionId()] = audioOnly;
                },
                ui::TouchUpInside);
        };
        if (page.hasVideoCallController()) {
            on(page.videoCallController().buttonPick(), false);
            on(page.videoCallController().buttonToolBarAudioVideo(), true);
        }
        if (page.hasAudioCallController()) on(page.audioCallController().buttonAccept(), false);
    }
    // Until the call no longer rings (and, after Audio only, is shown on the audio page), or has ended.
    static bool stillWaiting(long id, bool audioOnly) {
        using namespace zavrel::engine;
        auto s = NgnAVSession::getSessionWithPredicate([id](NgnAVSession& s) { return s.getId() == id; });
        if (!s || s->getState() >= INVITE_STATE_TERMINATING) return false;
        if (s->getState() == INVITE_STATE_INCOMING) return true;
        auto page = zavrel::call::ConferencePageViewManager::registeredPageView(id);
        return audioOnly && page && page->hasVideoCallController() &&
               page->callPage() == &page->videoCallController();
    }
    std::set<const ui::Button*> instrumented_; // the pages' buttons, kept from call to call
    std::map<long, bool> waiting_;             // call id -> whether Audio only was tapped (else Accept)
};

} // namespace crawltest
