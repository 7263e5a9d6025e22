// The road of a second window that closes right after an alert, for the wander: a call's page with
// the presentation viewer over it, an alert answered, the viewer closed at once, then the call's
// page gone with its call. And what must hold after any window of the screens closes: the keys are
// with the window in front, so that Escape reaches its screen.
#pragma once

#include <functional>
#include <string>

#include "tests/app/crawler/wanderer.h"

namespace zavrel::test::crawl {

struct WindowCloseRoad {
    // Brings the window back to the tab bar with nothing over it; false when it cannot.
    std::function<bool(Wanderer&)> home;
    // The peer calls; true once the call rings on its page.
    std::function<bool()> peerCalls;
    // The peer sends a text in his own name; false when it could not go.
    std::function<bool(const std::string&)> peerSends;
};

// The move: from a screen with a way back (a chat of the Messages tab), the peer's call answered, his
// document shown in the viewer's window, an alert over it answered, the viewer closed right after,
// then the call hung up: after each window went, Escape must reach the screen in front.
WanderOptions::Move windowClosedRightAfterAnAlert(WindowCloseRoad road);

// The check after every step: once a window of the screens has closed, the window that holds the
// keys is the one in front (or an overlay of its own over it, a menu).
WanderOptions::Check escapeReachesTheFrontOnceAWindowCloses();

} // namespace zavrel::test::crawl
