// The application as app/main.cpp builds it, signed in against the local peers and fakes, wandered
// back and forth by seeded random steps: taps, Back, Escape, tabs, double taps, the window minimised
// and restored, Bob's messages arriving, with the web API answering slowly so that screens are left
// while their requests are out; and roads a person takes that random taps seldom find: Bob calls
// while an answer is slow (a directory search under its mask), Bob calls over his own chat and
// writes meanwhile, a room's call chooser is left by Back or Escape, a video's upload is left by
// Back, Escape, a tab, Bob's call or the window minimised, Bob's call accepted over a screen's
// indicator and asking for its whiteboard under its own, Bob calls while the Videos page records,
// while a video plays over it or a voice note plays in his chat. After every step: nothing blocks the
// window for good, no error is logged, no feature is said to be unavailable, every screen has a way
// back, a screen left opens again in its default mode, a blocking indicator keeps no other window
// from its taps, the chat with Bob counts his message read when it is on screen and only then, an
// upload left running ends uploaded or says that it failed, every indicator is that of a screen
// whose request is out, and nothing records or plays under a call.
// ZAVREL_WANDER_SECONDS (default 150) and ZAVREL_WANDER_SEED (default 1) choose the walk;
// scripts/crawl-screens --wander SECONDS [--seed N] runs it.
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>

#include <filesystem>

#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "platform/av/VoiceNoteRecorder.h"
#include "platform/foundation/FileUtil.h"
#include "platform/ui/MoviePlayer.h"
#include "platform/ui/TextInput.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/VideoCallViewController.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/GroupChatSetting.h"
#include "screens/chat/MediaBubble.h"
#include "screens/chat/media/ChatVideoViewController.h"
#include "screens/sharing/PageController.h"
#include "tests/app/crawler/crawl_application_fixture.h"
#include "tests/app/crawler/crawl_window_close.h"
#include "tests/app/crawler/wanderer.h"
#include "tests/fixtures/video_server.h"
#include "tests/support/audio_signals.h"

using crawltest::CrawlApplication;
using zavrel::engine::NgnEngine;
using zavrel::test::waitUntil;
namespace crawl = zavrel::test::crawl;
namespace ut = ui::testing;

namespace {

unsigned long fromEnvironment(const char* name, unsigned long otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoul(text, nullptr, 10) : otherwise;
}

// What wanders with other seeds have found and is not mended yet, each matched on the finding's kind
// and a part of its text. Met again, it is printed and does not fail the test; anything else fails it.
struct KnownFinding {
    std::string what;
    std::string text;
    std::string why;
};
const std::vector<KnownFinding> kKnownFindings = {};

const KnownFinding* known(const crawl::WanderFinding& f) {
    for (const auto& k : kKnownFindings)
        if ((k.what.empty() || k.what == f.what) && f.detail.find(k.text) != std::string::npos) return &k;
    return nullptr;
}

class WanderApplication : public CrawlApplication {
protected:
    using NgnAVSession = zavrel::engine::NgnAVSession;

    static bool isBobsChat(const ui::ViewController* screen) {
        auto* chat = dynamic_cast<const zavrel::screens::chat::ChatViewController*>(screen);
        // Bob's own chat, not a room of his.
        return chat && chat->remoteParty().find(kBob) != std::string::npos &&
               chat->remoteParty().find("conference") == std::string::npos;
    }

    // The chat with Bob when it is what the person sees, else null.
    static zavrel::screens::chat::ChatViewController* bobsChatInFront() {
        if (ui::Application::sharedApplication().applicationState() != ui::ApplicationState::Active)
            return nullptr;
        const crawl::Front f = crawl::front();
        if (f.alert || f.sheet || f.menu || f.dialog) return nullptr;
        auto* chat = dynamic_cast<zavrel::screens::chat::ChatViewController*>(f.controller);
        return isBobsChat(chat) && chat->isOnScreen() ? chat : nullptr;
    }

    // The chat with Bob when the main window shows it but the person sees something else: another
    // window over it (a call's page) or the window minimised; else null. `by` tells which.
    zavrel::screens::chat::ChatViewController* bobsChatCovered(std::string* by) const {
        ui::Window* main = app_->delegate()->window();
        auto* chat = dynamic_cast<zavrel::screens::chat::ChatViewController*>(crawl::frontIn(*main));
        if (!isBobsChat(chat)) return nullptr;
        if (ui::Application::sharedApplication().applicationState() != ui::ApplicationState::Active) {
            *by = "the window minimised";
            return chat;
        }
        const crawl::Front f = crawl::front();
        // A chat with Bob inside the call's own window is one the person sees.
        if (f.window == main || isBobsChat(f.controller)) return nullptr;
        *by = f.name + " over it";
        return chat;
    }

    // Bob sends a text; it must reach the history, and the chat with him when it is in front, where
    // it is read at once; a chat with him that another window covers, or a minimised window, leaves
    // it unread (no "Seen" goes back to him); elsewhere it waits unread.
    std::string bobSendsAMessage() {
        const std::string text = "wander " + std::to_string(++messages_);
        if (!zavrel::test::peers::baresipCommand(bob_->port("ctrl"), "message", text))
            return "baresip took no message command";
        auto history = NgnEngine::getInstance()->getHistoryService();
        auto arrived = [&] {
            for (const auto& [id, event] : history->events())
                if (auto sms = std::dynamic_pointer_cast<zavrel::engine::NgnHistorySMSEvent>(event))
                    if (sms->getContentAsString().value_or("").find(text) != std::string::npos) return true;
            return false;
        };
        if (!waitUntil(arrived, 15000)) return "“" + text + "” never reached the history";
        auto lists = [&text](zavrel::screens::chat::ChatViewController& chat) {
            const auto& messages = chat.list().messages();
            return std::any_of(messages.begin(), messages.end(),
                               [&](const auto& m) { return m.text == text || m.content == text; });
        };
        std::string cover;
        if (auto* under = bobsChatCovered(&cover)) {
            ++roads_["Bob writes to his chat under a cover"];
            // What the chat does with the message it is handed happens on the main thread at once.
            waitUntil([&] { return lists(*under); }, 2000);
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents();
            if (history->getUnSeenCount(0x84, under->remoteParty()) == 0)
                return "“" + text + "” was counted read, and “Seen” went to Bob, in the chat with " +
                       under->remoteParty() + " while the person saw " + cover;
            return {};
        }
        auto* chat = bobsChatInFront();
        if (!chat) return {};
        if (!waitUntil([&] { return lists(*chat); }, 5000))
            return "the chat with " + chat->remoteParty() + " on screen never showed “" + text +
                   "” (it lists " + std::to_string(chat->list().messages().size()) + " messages)";
        if (!waitUntil([&] { return history->getUnSeenCount(0x84, chat->remoteParty()) == 0; }, 5000))
            return "“" + text + "” shown in the chat on screen stayed unread";
        return {};
    }

    // The window minimised: the application is in the background until it is shown again. Bob's
    // message may come meanwhile.
    std::string minimiseAndRestore(std::mt19937& random) {
        QWidget* host = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow()) host = w;
        auto& app = ui::Application::sharedApplication();
        if (host) host->showMinimized();
        app.setApplicationState(ui::ApplicationState::Background);
        QApplication::processEvents();
        std::string wrong;
        if (std::uniform_int_distribution<int>(0, 1)(random)) wrong = bobSendsAMessage();
        if (host) host->showNormal();
        app.setApplicationState(ui::ApplicationState::Active);
        QApplication::processEvents();
        return wrong;
    }

    // Taps the tab of that title; false when there is none.
    bool tapTab(crawl::Wanderer& w, const std::string& title) {
        auto* tabs = app_->delegate()->tabBarController();
        const auto items = tabs->tabBar()->items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->title() == ui::localized(title))
                if (ui::View* item = tabs->tabBar()->itemView(int(i))) {
                    w.say("tab “" + items[i]->title() + "” from " + crawl::front().name);
                    ut::tap(*item);
                    w.quiet();
                    w.look();
                    return true;
                }
        return false;
    }
    // Taps the control of the front screen with that key; false when it has none.
    static bool tapKey(crawl::Wanderer& w, const std::string& key) {
        const crawl::Front f = crawl::front();
        for (auto& c : crawl::controlsOf(f, {}))
            if (c.key == key && c.act) {
                w.say("tap " + key + " on " + f.name);
                c.act();
                w.quiet();
                w.look();
                return true;
            }
        return false;
    }
    bool goHome(crawl::Wanderer& w) {
        w.say("home");
        const bool there = crawl::CrawlChatRoom::rest(*app_) && home();
        w.look();
        return there;
    }
    static std::vector<std::string> barItems() {
        std::vector<std::string> keys;
        for (const auto& c : crawl::controlsOf(crawl::front(), {}))
            if (c.key.rfind("bar item", 0) == 0) keys.push_back(c.key);
        return keys;
    }

    // Bob calls while the web API is slow to answer: a directory search under its mask (Contacts,
    // "+", "Add Zavrel Friend"), or whatever a tap on the screen in front asks. A blocking indicator
    // up already is enough.
    std::string callDuringASlowAnswer(crawl::Wanderer& w) {
        if (NgnAVSession::hasSessions()) return {};
        if (!ui::ProgressHUD::blocksTouches()) {
            if (std::uniform_int_distribution<int>(0, 1)(w.random()) == 0) {
                if (!goHome(w) || !tapTab(w, "Contacts")) return {};
                if (!tapKey(w, "bar item “+”") && !(tapKey(w, "segment “All”") && tapKey(w, "bar item “+”")))
                    return {};
                if (!tapKey(w, "sheet item “Add Zavrel Friend”")) return {};
                ui::SearchBar* bar = nullptr;
                if (auto* screen = crawl::front().controller; screen && screen->isViewLoaded())
                    bar = findView<ui::SearchBar>(*screen->view());
                if (!bar || !bar->textField()) return {};
                operator_->setAnswerDelay(15000);
                w.say("search the directory for “Carol” while the web API is slow");
                ut::tap(*bar->textField());
                ut::typeText(*bar->textField(), "Carol");
                ut::pressReturn(*bar->textField());
            } else {
                operator_->setAnswerDelay(15000);
                w.say("the web API slows down");
                w.tapSomething();
            }
            QApplication::processEvents();
            w.look();
            operator_->setAnswerDelay(3000);
        }
        if (NgnAVSession::hasSessions()) return {};
        if (ui::ProgressHUD::blocksTouches()) ++roads_["Bob calls under a blocking indicator"];
        w.say("Bob calls");
        return bobCalls() ? std::string() : std::string("Bob's call never rang");
    }

    // A directory search under its mask while the web API is slow; Bob calls, is accepted, and the call's
    // page asks for its whiteboard under its own indicator: the search's indicator is still the search
    // screen's, whatever the page's shows and takes away.
    std::string callWhileTwoIndicatorsShow(crawl::Wanderer& w) {
        if (NgnAVSession::hasSessions()) return {};
        if (!goHome(w) || !tapTab(w, "Contacts")) return {};
        if (!tapKey(w, "bar item “+”") && !(tapKey(w, "segment “All”") && tapKey(w, "bar item “+”")))
            return {};
        if (!tapKey(w, "sheet item “Add Zavrel Friend”")) return {};
        ui::ViewController* search = crawl::front().controller;
        ui::SearchBar* bar =
            search && search->isViewLoaded() ? findView<ui::SearchBar>(*search->view()) : nullptr;
        if (!bar || !bar->textField()) return {};
        operator_->setAnswerDelay(15000);
        w.say("search the directory for “Dan” while the web API is slow");
        ut::tap(*bar->textField());
        ut::typeText(*bar->textField(), "Dan");
        ut::pressReturn(*bar->textField());
        QApplication::processEvents();
        w.look();
        operator_->setAnswerDelay(3000);
        const ui::Weak<ui::ViewController> searching = search;
        if (!ui::ProgressHUD::isShownFor(*search)) return {};
        w.say("Bob calls");
        if (!bobCalls()) return "Bob's call never rang";
        auto page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView();
        if (!page || !page->hasVideoCallController()) return {};
        auto& video = page->videoCallController();
        w.say("accept Bob's call and ask for its whiteboard");
        ut::tap(video.buttonPick());
        if (!waitUntil([&] { return video.isToolbarShown(); }, 10000)) return {};
        ut::tap(video.buttonToolBarWhiteBoard());
        QApplication::processEvents();
        ++roads_["a call's indicator over a screen's"];
        w.look();
        if (auto* screen = searching.get();
            screen && ui::ProgressHUD::isShownFor(video) && !ui::ProgressHUD::isShownFor(*screen))
            return "the call page's “" + ui::ProgressHUD::statusFor(video) +
                   "” took the search's indicator away";
        return {};
    }

    // Every waiting indicator is a screen's whose request is out: none stays longer than the slowest
    // answer (the web API's 15 s) and then some, in sight or behind its screen.
    std::string indicatorsAreWaitingScreens() {
        const auto now = std::chrono::steady_clock::now();
        std::map<unsigned, std::chrono::steady_clock::time_point> still;
        std::string wrong;
        for (const auto& shown : ui::ProgressHUD::indicators()) {
            if (shown.kind != ui::ProgressHUD::Kind::Activity) continue;
            const auto since = indicatorsSince_.emplace(shown.generation, now).first->second;
            still.emplace(shown.generation, since);
            if (now - since > std::chrono::seconds(45) && indicatorsFound_.insert(shown.generation).second)
                wrong +=
                    (wrong.empty() ? "“" : "; “") + shown.status + "” " +
                    (shown.inSight ? "in sight" : "behind its screen") + " for " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - since).count()) +
                    " s with no request of its screen out";
        }
        indicatorsSince_ = std::move(still);
        return wrong;
    }

    // Bob's chat opened from the Messages tab (his message makes its row), Bob calls, and writes while
    // his call's page covers the chat.
    std::string callOverBobsChat(crawl::Wanderer& w) {
        if (NgnAVSession::hasSessions()) return {};
        if (!goHome(w) || !tapTab(w, "Messages")) return {};
        if (!tapKey(w, "cell “Bob Brown”")) {
            w.say("Bob sends a message");
            if (std::string wrong = bobSendsAMessage(); !wrong.empty()) return wrong;
            if (!tapKey(w, "cell “Bob Brown”")) return {};
        }
        if (!bobsChatInFront()) return {};
        w.say("Bob calls");
        if (!bobCalls()) return "Bob's call never rang";
        ++roads_["Bob calls over his chat"];
        w.look();
        w.say("Bob sends a message");
        return bobSendsAMessage();
    }

    // A room's ⋮, "Voice call" or "Video call": the panel chooses whom to call. Left by Back or
    // Escape instead of Done, the room's people button opens the panel again.
    std::string leaveTheCallChooser(crawl::Wanderer& w) {
        if (!goHome(w) || !tapTab(w, "Messages") || !tapKey(w, "cell “Crew”")) return {};
        const crawl::Front room = crawl::front();
        std::string people, more;
        for (const auto& key : barItems()) {
            if (key == "bar item “" + ui::localized("Messages") + "”" ||
                key == "bar item “" + ui::localized("Edit") + "”")
                continue;
            if (!tapKey(w, key)) continue;
            const crawl::Front now = crawl::front();
            if (now.sheet && now.sheet->title() == ui::localized("More Options")) {
                more = key;
                break;
            }
            if (dynamic_cast<zavrel::screens::chat::GroupChatSetting*>(now.controller)) people = key;
            w.goBack();
            w.look();
            if (!crawl::front().sameAs(room)) return {};
        }
        if (more.empty()) return {};
        const bool video = std::uniform_int_distribution<int>(0, 1)(w.random()) == 1;
        if (!tapKey(w,
                    std::string("sheet item “") + ui::localized(video ? "Video call" : "Voice call") + "”"))
            return {};
        // The chooser in front, nothing over it (an alert a call of the wander's left behind).
        const crawl::Front chooser = crawl::front();
        if (!dynamic_cast<zavrel::screens::chat::GroupChatSetting*>(chooser.controller) || chooser.alert ||
            chooser.sheet || chooser.menu || chooser.dialog)
            return {};
        ++roads_["a room's call chooser left by Back or Escape"];
        if (std::uniform_int_distribution<int>(0, 1)(w.random()) == 0) {
            w.say("Escape on " + crawl::front().name);
            ut::pressEscape(*crawl::front().window);
        } else {
            auto* nav = crawl::front().controller->navigationController();
            ui::Button* back = nav ? nav->navigationBar()->backButton() : nullptr;
            if (!back) return {};
            w.say("back from " + crawl::front().name + " by Back");
            ut::tap(*back);
        }
        w.quiet();
        w.look();
        if (!crawl::front().sameAs(room)) return {};
        // The people button, found now if the ⋮ came first.
        for (const auto& key : barItems()) {
            if (!people.empty() && key != people) continue;
            if (key == more || key == "bar item “" + ui::localized("Messages") + "”" ||
                key == "bar item “" + ui::localized("Edit") + "”")
                continue;
            if (tapKey(w, key) &&
                dynamic_cast<zavrel::screens::chat::GroupChatSetting*>(crawl::front().controller))
                break;
        }
        return {};
    }

    static std::string documents(const std::string& relative) {
        return zavrel::engine::NgnFileUtils::generateFilePathFromFileOrDirectory(relative);
    }
    // A new recording in the videos folder, a copy of the short one made at the start; its name.
    std::string newVideo() {
        const int n = ++videos_;
        char name[64];
        std::snprintf(name, sizeof name, "12-17-2026-1%02d%02d.mov", n / 60 % 60, n % 60);
        std::error_code error;
        std::filesystem::copy_file(videoTemplate_, documents(std::string("app/video/") + name), error);
        return error ? std::string() : std::string(name);
    }

    // A video of the Videos page (More, Settings, Videos, swiped to the upload list) sent, and the
    // page left at once by Back, Escape, a tab, Bob's call or the window minimised.
    std::string leaveAnUpload(crawl::Wanderer& w) {
        if (!goHome(w)) return {};
        const std::string name = newVideo();
        if (name.empty()) return "no video could be put in the videos folder";
        w.say("a video “" + name + "” is recorded");
        if (!tapTab(w, "More") || !tapKey(w, "cell “Settings”") || !tapKey(w, "cell “Videos”")) return {};
        auto* page = dynamic_cast<zavrel::sharing::PageController*>(crawl::front().controller);
        if (!page || !page->scrollView()) return {};
        w.say("swipe to the upload list");
        const ui::Rect b = page->scrollView()->bounds();
        ut::drag(*page->scrollView(), {b.x() + 280, b.y() + 150}, {b.x() + 30, b.y() + 150});
        w.quiet();
        if (!tapKey(w, "cell “" + name + "”")) return {};
        if (std::string wrong = uploadsEndWell(); !wrong.empty()) return wrong;
        if (!page->uploadList().uploading()) return {};
        ++roads_["a running upload left"];
        switch (std::uniform_int_distribution<int>(0, 4)(w.random())) {
        case 0:
            w.say("back from " + crawl::front().name + " by Back");
            if (auto* back = page->navigationController()->navigationBar()->backButton()) ut::tap(*back);
            break;
        case 1:
            w.say("Escape on " + crawl::front().name);
            ut::pressEscape(*crawl::front().window);
            break;
        case 2:
            tapTab(w, std::uniform_int_distribution<int>(0, 1)(w.random()) ? "Messages" : "Contacts");
            break;
        case 3:
            w.say("Bob calls");
            if (!NgnAVSession::hasSessions() && !bobCalls()) return "Bob's call never rang";
            break;
        default:
            w.say("minimise and restore");
            return minimiseAndRestore(w.random());
        }
        return {};
    }

    // An upload the Videos page runs is followed: once the page is left (by any road), it must end
    // uploaded (the file moved to "uploaded/") or with the failure said, within a while; shown in
    // front again, the page says itself what became of it.
    std::string uploadsEndWell() {
        const auto now = std::chrono::steady_clock::now();
        const crawl::Front f = crawl::front();
        auto* page = dynamic_cast<zavrel::sharing::PageController*>(f.controller);
        const bool pageSeen =
            page && !(f.alert || f.sheet || f.menu || f.dialog) &&
            ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Active;
        auto current = [](zavrel::sharing::PageController& p) {
            const int row = p.uploadList().currentRow();
            return p.uploadList().uploading() && row >= 0 ? p.uploadList().rowState(row).name : std::string();
        };
        if (pageSeen)
            if (const std::string name = current(*page); !name.empty()) {
                Upload& u = uploads_[name];
                if (u.page.lock().get() != page)
                    u = {page->weak_from_this(),   {}, now, false, ui::alertLog().size(),
                         videoServer_->partCount()};
            }
        const std::string lastStep =
            wanderer_ && !wanderer_->steps().empty() ? wanderer_->steps().back() : "";
        std::string wrong;
        for (auto it = uploads_.begin(); it != uploads_.end();) {
            const std::string& name = it->first;
            Upload& u = it->second;
            bool failed = false;
            const auto log = ui::alertLog();
            for (size_t i = u.alerts; i < log.size(); ++i)
                failed = failed || log[i].message.find("Error while uploading") != std::string::npos;
            auto live = std::static_pointer_cast<zavrel::sharing::PageController>(u.page.lock());
            const bool shown = pageSeen && live.get() == page;
            if (zavrel::engine::NgnFileUtils::isFileExist(documents("uploaded/" + name)) || failed ||
                (shown && current(*live) != name)) {
                it = uploads_.erase(it);
                continue;
            }
            if (shown) {
                u.left = false;
                u.since = now;
            } else if (!u.left) {
                u.left = true;
                u.leftBy = lastStep;
                u.since = now;
            } else if (now - u.since > std::chrono::seconds(30)) {
                wrong += "the upload of “" + name + "” left by “" + u.leftBy +
                         "” neither ended uploaded nor said that it failed in 30 s (the video server got " +
                         std::to_string(videoServer_->partCount() - u.parts) +
                         " part(s) since; the page is " + (live ? "still kept" : "gone") + ")\n";
                it = uploads_.erase(it);
                continue;
            }
            ++it;
        }
        return wrong;
    }

    // Every screen of the main window and what it presents or holds.
    static void screensOf(ui::ViewController& vc, std::vector<ui::ViewController*>& out) {
        out.push_back(&vc);
        for (const auto& child : vc.childViewControllers())
            screensOf(*child, out);
        if (auto* presented = vc.presentedViewController()) screensOf(*presented, out);
    }
    // What records or plays under a call (in the main window, below the call's own window); empty when
    // nothing does or no call is up.
    std::string playsUnderACall() {
        if (!NgnAVSession::hasSessions()) return {};
        std::vector<ui::ViewController*> screens;
        screensOf(*app_->delegate()->tabBarController(), screens);
        for (ui::ViewController* screen : screens) {
            if (!screen->isViewLoaded()) continue;
            if (auto* page = dynamic_cast<zavrel::sharing::PageController*>(screen)) {
                if (page->videoUtils().recording()) return "the Videos page records under a call";
                if (page->moviePlayer() && page->moviePlayer()->playbackState() == ui::PlaybackState::Playing)
                    return "a video plays over the Videos page under a call";
            }
            if (auto* chat = dynamic_cast<zavrel::screens::chat::ChatViewController*>(screen);
                chat && chat->media().playingNote() != 0)
                return "a voice note plays in the chat with " + chat->remoteParty() + " under a call";
            if (auto* clip = dynamic_cast<zavrel::screens::chat::ChatVideoViewController*>(screen);
                clip && clip->moviePlayer() &&
                clip->moviePlayer()->playbackState() == ui::PlaybackState::Playing)
                return "a clip plays under a call";
        }
        return {};
    }

    // The Videos page (More, Settings, Videos), on its list of recorded videos; null when it did not open.
    zavrel::sharing::PageController* openVideos(crawl::Wanderer& w) {
        if (!goHome(w) || !tapTab(w, "More") || !tapKey(w, "cell “Settings”") || !tapKey(w, "cell “Videos”"))
            return nullptr;
        return dynamic_cast<zavrel::sharing::PageController*>(crawl::front().controller);
    }
    // Bob calls while something records or plays: the Videos page's recording, a video playing over
    // the page, or a voice note playing in Bob's chat. The check after the step finds whatever goes on
    // under the call.
    std::string callOverMedia(crawl::Wanderer& w) {
        if (NgnAVSession::hasSessions()) return {};
        const int which = std::uniform_int_distribution<int>(0, 2)(w.random());
        if (which < 2) {
            const std::string name = which == 1 ? newVideo() : std::string();
            auto* page = openVideos(w);
            if (!page || !page->recordButton()) return {};
            if (which == 0) {
                w.say("record on " + crawl::front().name);
                ut::tap(*page->recordButton());
                if (!waitUntil([&] { return page->videoUtils().recordingFramesWritten() >= 3; }, 15000))
                    return {};
                ++roads_["Bob calls over a recording"];
            } else {
                page->reloadVideoData();
                if (!tapKey(w, "cell “" + name + "”") || !page->moviePlayer()) return {};
                ++roads_["Bob calls over a video playing"];
            }
        } else {
            if (!goHome(w) || !tapTab(w, "Messages")) return {};
            if (!tapKey(w, "cell “Bob Brown”")) {
                w.say("Bob sends a message");
                if (std::string wrong = bobSendsAMessage(); !wrong.empty()) return wrong;
                if (!tapKey(w, "cell “Bob Brown”")) return {};
            }
            auto* chat = bobsChatInFront();
            if (!chat) return {};
            w.say("a voice note of 30 s is sent and played in " + crawl::front().name);
            if (voiceNote_.empty()) {
                voiceNote_ = documents("wander-note.m4a");
                std::string error;
                if (!zavrel::av::writeVoiceNote(voiceNote_, zavrel_test::sine(16000, 30, 440, 8000), 16000, 1,
                                                &error))
                    return "no voice note could be made: " + error;
            }
            std::string bytes;
            if (!zavrel::foundation::readFile(voiceNote_, bytes) ||
                !chat->media().sendMediaBytes(bytes, "audio",
                                              zavrel::screens::chat::ChatMediaSource::VoiceNote))
                return {};
            w.quiet();
            const int last = int(chat->list().visible().size()) - 1;
            if (last < 0) return {};
            chat->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, last},
                                                      ui::TableViewScrollPosition::Bottom, false);
            w.quiet();
            auto* cell = dynamic_cast<zavrel::screens::chat::BaloonCell*>(
                chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, last}));
            if (!cell || !cell->mediaBubble()) return {};
            ut::tap(*cell->mediaBubble()->bubble());
            if (!chat->media().playingNote()) return {};
            ++roads_["Bob calls over a voice note playing"];
        }
        w.say("Bob calls");
        if (!bobCalls()) return "Bob's call never rang";
        w.look();
        // A recording ends as the call arrives, its movie then finished and stored: given the time for that.
        std::string wrong;
        waitUntil([&] { return (wrong = playsUnderACall()).empty(); }, 10000);
        return wrong;
    }

    template <class T> static T* findView(ui::View& v) {
        if (auto* t = dynamic_cast<T*>(&v)) return t;
        for (const auto& sub : v.subviews())
            if (T* t = findView<T>(*sub)) return t;
        return nullptr;
    }

    struct Upload {
        std::weak_ptr<ui::ViewController> page;
        std::string leftBy;
        std::chrono::steady_clock::time_point since;
        bool left = false;
        size_t alerts = 0; // the alert log's length when it was first seen
        size_t parts = 0;  // the parts the video server had then
    };
    std::map<std::string, Upload> uploads_;
    std::map<std::string, int> roads_;
    std::map<unsigned, std::chrono::steady_clock::time_point> indicatorsSince_; // by indicator
    std::set<unsigned> indicatorsFound_;
    std::unique_ptr<zavrel::test::FakeVideoServer> videoServer_;
    std::string videoTemplate_;
    int videos_ = 0;
    std::string voiceNote_;
    crawl::Wanderer* wanderer_ = nullptr;
    int messages_ = 0;
};

TEST_F(WanderApplication, KeepsWorkingBackAndForth) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_EQ(chatRoom_->open(*app_, kamailio_->port()), "");
    kitbase_test::LogCapture log;
    // Screens are left while their requests are out: every answer of the web API takes a while.
    operator_->setAnswerDelay(3000);
    // The Videos page uploads to the video server fake, which answers each part a while after it
    // has it whole; a short recording is copied into the videos folder for each upload.
    videoServer_ = std::make_unique<zavrel::test::FakeVideoServer>();
    ASSERT_TRUE(videoServer_->ok());
    videoServer_->setAnswer([](size_t, const zavrel::test::FakeVideoServer::Part& part) {
        zavrel::test::HttpReply reply{part.valid ? 200 : 400, {}, part.valid ? "ok" : "bad part"};
        reply.delayMs = 4000;
        return reply;
    });
    NgnEngine::getInstance()->getConfigurationService()->setStringWithKey(
        zavrel::sharing::PageController::kServerAddressKey, videoServer_->address());
    ASSERT_TRUE(zavrel::engine::NgnFileUtils::createDirectoryAndSubDirectory("app/video/"));
    videoTemplate_ = documents("wander-video.mov");
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=s=160x120:r=10 -t 2 "
                           "-c:v libx264 -pix_fmt yuv420p " +
                           videoTemplate_ + " 2>&1")
                              .c_str()),
              0);

    crawl::WanderOptions options;
    options.seed = unsigned(fromEnvironment("ZAVREL_WANDER_SEED", 1));
    options.duration = std::chrono::seconds(fromEnvironment("ZAVREL_WANDER_SECONDS", 150));
    options.home = [this] { return crawl::CrawlChatRoom::rest(*app_) && home(); };
    options.busy = [this] { return busy(); };
    // Besides a call's End and Deny, the push-to-talk screen hides.
    options.endingTitles = {"End", "Deny", "Hide"};
    options.takeErrors = [&log] {
        auto lines = log.lines(TSK_DEBUG_LEVEL_ERROR);
        auto fatal = log.lines(TSK_DEBUG_LEVEL_FATAL);
        lines.insert(lines.end(), fatal.begin(), fatal.end());
        log.clear();
        return lines;
    };
    crawl::namePictureButtons([this](const ui::View& button) {
        const std::string name = crawl::CrawlChatRoom::pictureName(button);
        return name.empty() ? pictureName(button) : name;
    });
    options.moves = {
        {"Bob sends a message", 5, [this](crawl::Wanderer&) { return bobSendsAMessage(); }},
        {"minimise and restore", 3, [this](crawl::Wanderer& w) { return minimiseAndRestore(w.random()); }},
        // Only while no call is up: a second call is refused busy.
        {"Bob calls", 1,
         [this](crawl::Wanderer&) {
             if (NgnAVSession::hasSessions()) return std::string();
             return bobCalls() ? std::string() : std::string("Bob's call never rang");
         }},
        {"home", 2, [this](crawl::Wanderer&) { return home() ? std::string() : std::string("no way home"); }},
        {"Bob calls during a slow answer", 2,
         [this](crawl::Wanderer& w) { return callDuringASlowAnswer(w); }},
        {"Bob calls over his chat", 1, [this](crawl::Wanderer& w) { return callOverBobsChat(w); }},
        {"a room's call chooser left", 1, [this](crawl::Wanderer& w) { return leaveTheCallChooser(w); }},
        {"an upload left", 1, [this](crawl::Wanderer& w) { return leaveAnUpload(w); }},
        {"Bob calls while two indicators show", 1,
         [this](crawl::Wanderer& w) { return callWhileTwoIndicatorsShow(w); }},
        {"Bob calls over a recording or a sound", 1, [this](crawl::Wanderer& w) { return callOverMedia(w); }},
    };
    options.checks = {{"an upload left running", [this] { return uploadsEndWell(); }},
                      {"an indicator without a wait", [this] { return indicatorsAreWaitingScreens(); }},
                      {"nothing records or plays under a call", [this] { return playsUnderACall(); }}};
    options.moves.push_back(crawl::windowClosedRightAfterAnAlert(
        {[this](crawl::Wanderer& w) { return goHome(w); }, [this] { return bobCalls(); },
         [this](const std::string& text) {
             return zavrel::test::peers::baresipCommand(bob_->port("ctrl"), "message", text);
         }}));
    options.checks.push_back(crawl::escapeReachesTheFrontOnceAWindowCloses());
    // The room's panel chooses whom to call only when a call asked it to.
    options.modes = {{"choosing whom to call",
                      [](const ui::ViewController& screen) {
                          auto* panel = dynamic_cast<const zavrel::screens::chat::GroupChatSetting*>(&screen);
                          return panel && panel->mSettingType() != 0;
                      },
                      {"“" + ui::localized("Voice call") + "”", "“" + ui::localized("Video call") + "”"}}};
    crawl::Wanderer wanderer(options);
    wanderer_ = &wanderer;
    wanderer.run();
    wanderer_ = nullptr;
    for (const auto& [road, times] : roads_)
        std::cout << "wander road “" << road << "” taken " << times << " time(s)\n";
    EXPECT_GT(wanderer.steps().size(), 20u) << wanderer.report();
    std::string unknown;
    for (const auto& f : wanderer.findings())
        if (const KnownFinding* k = known(f))
            std::cout << "known, not mended yet (" << k->why << "): after step " << f.step << ": " << f.detail
                      << "\n";
        else
            unknown += "after step " + std::to_string(f.step) + ": " + f.what + ": " + f.detail + "\n";
    EXPECT_TRUE(unknown.empty()) << unknown << wanderer.report();
}

} // namespace
