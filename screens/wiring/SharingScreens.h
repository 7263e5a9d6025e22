// The whiteboard and sharing wiring: the profile's QR code and social screens, and a call's shared
// screens (the whiteboard over the engine, the group's documents with their upload), which the shell
// and the call pages reach through factories.
#pragma once

namespace zavrel::wiring {

void installSharingScreens();

} // namespace zavrel::wiring
