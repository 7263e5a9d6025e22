// Private: what the layer's controllers tell the overlays. Only the layer's .cpp files include this.
#pragma once

namespace ui {

class ViewController;

// A screen finished appearing or disappearing, or is going for good: the progress indicator shown for
// it follows (hidden while the screen is out of sight, back when it shows again, gone with it).
void indicatorFollowsScreen(const ViewController& screen, bool gone);

} // namespace ui
