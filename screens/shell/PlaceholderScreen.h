// An empty screen with its title in a navigation bar and a "Done" button that dismisses it: what a
// screen shows until the part of the application that owns it is built.
#pragma once

#include <memory>
#include <string>

namespace ui {
class ViewController;
}

namespace zavrel::screens {

std::shared_ptr<ui::ViewController> makePlaceholderScreen(const std::string& title);

} // namespace zavrel::screens
