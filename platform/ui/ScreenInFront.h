// Which screen a window shows in front, for work that belongs to the screen a user sees.
#pragma once

namespace ui {

class ViewController;
class Window;

// The screen in front in a window: presentations first (not one on its way out; none with
// presentations false), then the selected tab and the top of a navigation stack, down to the last;
// null for a window without screens.
ViewController* screenInFront(const Window* window, bool presentations = true);

} // namespace ui
