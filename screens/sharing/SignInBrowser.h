// The sign-ins of the Facebook and Drive clients go through the desktop's browser. Without one the
// person is told so and given the address to open by hand (also written to the log, to be copied).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Alert.h"

namespace zavrel::sharing {

// Opens the sign-in page with `open` (the desktop's browser by default); when that fails, the alert
// "No browser could be opened" with the address. Main thread. Returns whether a browser took it.
bool openSignInPage(const std::string& url, const std::function<bool(const std::string&)>& open = {});

// The same for a screen's sign-in: the alert belongs to the screen (it ends with it) and is returned,
// for its owner to take away once the sign-in is over; null when a browser took the page.
std::shared_ptr<ui::AlertView> openSignInPageFor(const ui::Object& screen, const std::string& url,
                                                 const std::function<bool(const std::string&)>& open = {});

} // namespace zavrel::sharing
