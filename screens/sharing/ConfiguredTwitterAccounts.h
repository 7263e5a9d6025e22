// The Twitter account of this desktop's configuration: ZAVREL_TWITTER_USER with the keys
// ZAVREL_TWITTER_CONSUMER_KEY, _CONSUMER_SECRET, _TOKEN and _TOKEN_SECRET, at ZAVREL_TWITTER_ENDPOINT
// (else Twitter's). No user, no account.
#pragma once

#include "screens/sharing/TwitterView.h"

namespace zavrel::sharing {

class ConfiguredTwitterAccounts : public TwitterAccountsHost {
public:
    std::vector<TwitterAccount> twitterAccounts() override;
};

} // namespace zavrel::sharing
