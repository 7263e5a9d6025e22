// The sign-ins of the Facebook and Drive clients go through the desktop's browser. Without one the
// person is told so and given the address to open by hand (also written to the log, to be copied).
#pragma once

#include <functional>
#include <string>

namespace zavrel::sharing {

// Opens the sign-in page with `open` (the desktop's browser by default); when that fails, the alert
// "No browser could be opened" with the address. Main thread. Returns whether a browser took it.
bool openSignInPage(const std::string& url, const std::function<bool(const std::string&)>& open = {});

} // namespace zavrel::sharing
