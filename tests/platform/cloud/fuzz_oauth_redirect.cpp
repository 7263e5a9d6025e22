// Reads arbitrary bytes as the browser's request to the loopback and as a token endpoint's reply: a
// redirect is ok only with a code and no error; a token reply is ok only with an access token and a
// lifetime that is not negative.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/cloud/OAuthLoopback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel::cloud;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto redirect = readOAuthRedirect(text);
    if (redirect.ok() && (redirect.code.empty() || !redirect.error.empty())) std::abort();
    if (!redirect.ok() && redirect.error.empty() && !redirect.code.empty()) std::abort();
    const auto tokens = readOAuthTokenReply(text);
    if (tokens.ok() && tokens.accessToken.empty()) std::abort();
    if (tokens.expiresInSeconds < 0 || tokens.expiresInSeconds > 2147483647) std::abort();
    return 0;
}
