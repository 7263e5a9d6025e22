// Private: what the layer's controllers tell the overlays. Only the layer's .cpp files include this.
#pragma once

namespace ui {

class ViewController;
class Window;

// A screen finished appearing or disappearing, or is going for good: the progress indicator shown for
// it follows (hidden while the screen is out of sight, back when it shows again, gone with it).
void indicatorFollowsScreen(const ViewController& screen, bool gone);
// A blocking indicator keeps the keys from the screens of this window: the application's from every
// window, a screen's from its own window only.
bool indicatorBlocksWindow(const Window* window);

} // namespace ui
