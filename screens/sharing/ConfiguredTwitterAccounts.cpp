/*
 * Builds a list of one account or none from environment variables, which are read again at each
 * call.
 */
#include "screens/sharing/ConfiguredTwitterAccounts.h"

#include <cstdlib>

namespace zavrel::sharing {

namespace {
// A variable that is set but empty counts as unset: both give the fallback.
std::string setting(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}
} // namespace

std::vector<TwitterAccount> ConfiguredTwitterAccounts::twitterAccounts() {
    const std::string user = setting("ZAVREL_TWITTER_USER");
    if (user.empty()) return {};
    // The user name alone decides whether there is an account; a key that is not set reaches the
    // client as an empty string.
    social::TwitterCredentials keys{setting("ZAVREL_TWITTER_CONSUMER_KEY"),
                                    setting("ZAVREL_TWITTER_CONSUMER_SECRET"),
                                    setting("ZAVREL_TWITTER_TOKEN"), setting("ZAVREL_TWITTER_TOKEN_SECRET")};
    return {{user, std::make_shared<social::TwitterClient>(
                       setting("ZAVREL_TWITTER_ENDPOINT", "https://api.twitter.com"), std::move(keys))}};
}

} // namespace zavrel::sharing
