// Private: what the layer's controllers tell the overlays. Only the layer's .cpp files include this.
#pragma once

#include <vector>

namespace ui {

class View;
class ViewController;
class Window;

// A screen finished appearing or disappearing, or is going for good: the progress indicator shown for
// it follows (hidden while the screen is out of sight, back when it shows again, gone with it).
void indicatorFollowsScreen(const ViewController& screen, bool gone);
// A blocking indicator in sight keeps the keys from the screens of its own window only.
bool indicatorBlocksWindow(const Window* window);
// The boxes of the indicators in sight in this window (a native child under one leaves it uncovered).
std::vector<const View*> indicatorBoxesIn(const Window* window);
// Does what a tap does on the blocking indicator in sight in this window, if it does anything.
void tapIndicatorIn(const Window* window);

} // namespace ui
