// The whiteboard and sharing wiring: the profile's QR code and social screens, and a call's shared
// screens (the whiteboard over the engine, the group's documents with their upload), which the shell
// and the call pages reach through factories.
#pragma once

#include <functional>

#include "screens/chat/ChatShareActions.h"

namespace ui {
class ViewController;
}

namespace zavrel::wiring {

void installSharingScreens();

// A chat's share mode: Facebook through the browser sign-in, the configured Twitter account, whose
// composer shows over the screen `over` gives (none: nothing is tweeted).
screens::ChatShareActions::Social chatSocial(std::function<ui::ViewController*()> over);

} // namespace zavrel::wiring
