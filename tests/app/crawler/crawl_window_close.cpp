/*
 * Plays a call, its document viewer and an alert through to the end, asking after each closing
 * whether the key window is still the one in front. Both public functions judge by keysWrong,
 * which gives a sentence to report or an empty text. The move also returns an empty text when a
 * step it depends on cannot be taken, so an empty result does not prove that the whole road was
 * walked. Its steps build on each other: the screen noted before the call is what the last Escape
 * is measured against.
 */
#include "tests/app/crawler/crawl_window_close.h"

#include <QApplication>
#include <memory>
#include <set>

#include "platform/ui/Alert.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallHost.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EnginePresentationHost.h"
#include "screens/call/VideoCallViewController.h"
#include "tests/app/crawler/screen_crawler.h"
#include "tests/support/wait_until.h"

namespace zavrel::test::crawl {

namespace ut = ui::testing;

namespace {

// The windows of the screens shown now (a window with a screen in it).
std::set<const ui::Window*> shownWindows() {
    std::set<const ui::Window*> shown;
    for (ui::Window* w : ui::Window::windows())
        if (w->rootViewController()) shown.insert(w);
    return shown;
}

std::string screenOf(const ui::Window* w) {
    if (!w) return "no window";
    if (w->isHidden()) return "a hidden window";
    if (!w->rootViewController()) return "a window without a screen";
    // frontIn takes a non-const window, hence the cast; nothing is changed through it here.
    ui::ViewController* vc = frontIn(*const_cast<ui::Window*>(w));
    return vc ? screenName(*vc) : "an empty window";
}

// What is wrong with the keys now that a window closed, or an empty text.
std::string keysWrong(const std::string& after) {
    const Front f = front();
    const ui::Window* key = ui::Window::keyWindow();
    // With no window in front there is nothing to compare. A null key window is not excused: it
    // falls through to the message as "no window".
    if (!f.window || key == f.window) return {};
    // An overlay of the screen in front (a menu) holds them while it shows.
    if (key && !key->isHidden() && !key->rootViewController() &&
        key->windowLevel() >= f.window->windowLevel())
        return {};
    return "after " + after + ", Escape goes to " + screenOf(key) + " while " + f.controllerName +
           " is in front";
}

// Taps the button and waits for the call to be up; false on timeout. The active page is fetched
// anew on each poll, so a page or session not there yet just means waiting on.
bool accept(ui::Button& button) {
    ut::tap(button);
    return waitUntil(
        [] {
            auto page = call::ConferencePageViewManager::getActiveConferencePageView();
            return page && page->avSession() && page->avSession()->getState() == call::kCallInCall;
        },
        15000);
}

} // namespace

WanderOptions::Move windowClosedRightAfterAnAlert(WindowCloseRoad road) {
    return {
        "a window closed right after an alert", 2, [road](Wanderer& w) -> std::string {
            if (call::ConferencePageViewManager::getActiveConferencePageView()) return {};
            if (!road.home(w)) return {};
            // A screen with a way back, so that Escape shows where it went.
            for (const auto& c : controlsOf(front(), {}))
                if (c.key.rfind("bar item “", 0) == 0 && c.key.find("Messages") != std::string::npos && c.act)
                    c.act();
            settle();
            // Only the first cell is tapped: the list was taken from the screen as it stood before
            // that tap.
            for (const auto& c : controlsOf(front(), {}))
                if (c.key.rfind("cell “", 0) == 0 && c.act) {
                    w.say("tap " + c.key + " on " + front().name);
                    c.act();
                    break;
                }
            w.quiet();
            w.look();
            const Front below = front();
            auto* nav = below.controller ? below.controller->navigationController() : nullptr;
            // Escape needs something to pop, so the screen must sit on a stack of at least two,
            // with no alert or sheet over it.
            if (!nav || nav->viewControllers().size() < 2 || below.alert || below.sheet) return {};
            const size_t depth = nav->viewControllers().size();

            w.say("the peer calls, and the call is answered");
            if (!road.peerCalls()) return "the peer's call never rang";
            auto page = call::ConferencePageViewManager::getActiveConferencePageView();
            if (!page) return {};
            // Video wins when the page has both controllers; with neither, pick is null and the
            // move ends.
            ui::Button* pick = page->hasVideoCallController()   ? &page->videoCallController().buttonPick()
                               : page->hasAudioCallController() ? &page->audioCallController().buttonAccept()
                                                                : nullptr;
            if (!pick || !accept(*pick)) return {};
            w.look();

            w.say("the peer shows a document: the viewer's window over the call's page");
            // A peer's plain-text MESSAGE: the declaration is what tells it a presentation.
            if (!road.peerSends("<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
                                "<DF><CMD>DL</CMD><URL>http://127.0.0.1:9/wander.pdf</URL></DF>"))
                return "the peer's document could not be sent";
            if (!waitUntil([] { return call::openPresentationViewer() != nullptr; }, 15000))
                return "the peer's document opened no viewer over the call";
            w.look();

            w.say("an alert over the viewer answered, the viewer closed right after");
            if (auto* host = call::CallHost::shared()) host->alert("The document is shown");
            // An alert without a cancel button may report a negative index; max turns -1 into
            // button 0.
            for (auto& a : ui::AlertView::visibleAlerts())
                a->dismissWithClickedButtonIndex(std::max(0, a->cancelButtonIndex()), true);
            // Keep this directly behind the dismissal: a settle, look or processEvents in between
            // would lose the "right after" that the move exists to try.
            auto viewer = call::openPresentationViewer();
            if (!viewer) return {};
            const auto close = viewer->navigationItem().leftBarButtonItem();
            if (!close) return "the viewer has no Close";
            close->trigger();
            QApplication::processEvents();
            w.look();
            if (std::string wrong = keysWrong("the viewer closed"); !wrong.empty()) return wrong;

            w.say("the call hung up: its page goes");
            w.tapSomething(); // whatever the person does on the page meanwhile
            // The tap before may already have ended the call, so page and session are both
            // checked; the wait below serves either case.
            if (auto p = call::ConferencePageViewManager::getActiveConferencePageView())
                if (auto session = p->avSession()) session->hangUpCall();
            if (!waitUntil([] { return !call::ConferencePageViewManager::getActiveConferencePageView(); },
                           15000))
                return {};
            // The result is ignored on purpose: if the old window does not come to the front in
            // time, the checks below still decide.
            waitUntil([&] { return front().window == below.window; }, 5000);
            w.look();
            if (std::string wrong = keysWrong("the call's page closed"); !wrong.empty()) return wrong;
            // The stack depth says something about Escape only if the very screen noted before the
            // call is in front again.
            if (!front().sameAs(below)) return {};
            w.say("Escape on " + front().name);
            ut::pressEscape(*front().window);
            w.quiet();
            // With a depth of 2 before, a working Escape leaves 1; still 2 means that nothing was
            // popped.
            if (nav->viewControllers().size() >= depth)
                return "Escape did nothing on " + below.controllerName +
                       " once the windows over it had closed";
            return {};
        }};
}

WanderOptions::Check escapeReachesTheFrontOnceAWindowCloses() {
    // Shared, so that copies of the returned lambda go on with one set. It is filled at creation,
    // so a window closed before the first run is noticed too.
    auto seen = std::make_shared<std::set<const ui::Window*>>(shownWindows());
    return {"Escape reaches the screen in front once a window closed", [seen] {
                const auto now = shownWindows();
                bool closed = false;
                // Remembered windows are compared by address and not dereferenced, since they may
                // be destroyed by now. Going from {A, B} to {A} counts as a closing, {A} to {A, C}
                // does not. The set is replaced before the verdict, so one closing is judged once.
                for (const ui::Window* w : *seen)
                    closed = closed || !now.count(w);
                *seen = now;
                return closed ? keysWrong("a window closed") : std::string();
            }};
}

} // namespace zavrel::test::crawl
