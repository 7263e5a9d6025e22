// The login view of a bubble's Facebook sign-in sheet: the client's login button, signing in through
// the browser (the OAuth session, with PKCE), which hands the signed-in user's names to the sheet.
#pragma once

#include <memory>

#include "screens/chat/FacebookShareAsk.h"
#include "screens/sharing/FacebookSessionHost.h"

namespace zavrel::sharing {

screens::chat::FacebookShareAsk::LoginViewMaker
facebookShareLoginView(std::shared_ptr<FacebookSessionHost> host);

} // namespace zavrel::sharing
