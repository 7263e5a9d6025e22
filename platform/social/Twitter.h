// Twitter's REST calls of the social screens: the followers list of an account
// ("1.1/followers/list.json", the first page only) and posting a tweet ("1.1/statuses/update.json",
// with a picture uploaded first to "1.1/media/upload.json"),
// each signed with OAuth 1.0a (HMAC-SHA1 over the request's method, address and parameters). The
// endpoint and the keys are configuration and the keychain's; none is in the build. Signing and
// reading replies is pure code; the client's calls block (off the main thread).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zavrel::social {

struct TwitterFollower {
    std::string name, screenName;
};

struct TwitterFollowers {
    std::vector<TwitterFollower> followers; // in the reply's order
    std::string error;                      // why the reply was refused (then no followers)
    bool ok() const { return error.empty(); }
};

// A followers reply: a JSON object whose "users" is an array; users with a string "name" and
// "screen_name" become followers, others are skipped.
TwitterFollowers readTwitterFollowers(std::string_view body);

struct TwitterCredentials {
    std::string consumerKey, consumerSecret, token, tokenSecret;
};

// RFC 3986 percent-encoding, as OAuth 1.0a wants it (unreserved characters kept, the rest %XX).
std::string oauthEncode(std::string_view text);
// The signature of a request: HMAC-SHA1, keyed with the two secrets, of "METHOD&url&parameters",
// the parameters (query, body and oauth_*) encoded, sorted and joined; base64.
std::string oauthSignature(const std::string& method, const std::string& url,
                           const std::multimap<std::string, std::string>& parameters,
                           const std::string& consumerSecret, const std::string& tokenSecret);
// The "Authorization: OAuth …" value for a request with these (non-oauth) parameters.
std::string oauthAuthorizationHeader(const std::string& method, const std::string& url,
                                     const std::multimap<std::string, std::string>& parameters,
                                     const TwitterCredentials& credentials, const std::string& nonce,
                                     int64_t timestamp);

struct TweetResult {
    int status = 0;
    std::string error;
    std::string id; // the tweet's "id_str"
    bool ok() const { return error.empty(); }
};

class TwitterClient {
public:
    TwitterClient(std::string endpoint, TwitterCredentials credentials, double timeoutSeconds = 30)
        : mEndpoint(std::move(endpoint)), mCredentials(std::move(credentials)),
          mTimeoutSeconds(timeoutSeconds) {}

    // GET <endpoint>/1.1/followers/list.json?screen_name=<account>. Blocking.
    TwitterFollowers followers(const std::string& screenName) const;
    // POST <endpoint>/1.1/statuses/update.json with status=<text>; with a picture (its file's bytes)
    // first POST <endpoint>/1.1/media/upload.json with media_data=<base64>, then the tweet names it in
    // media_ids. Blocking.
    TweetResult postTweet(const std::string& text, const std::string& picture = {}) const;

private:
    std::string mEndpoint;
    TwitterCredentials mCredentials;
    double mTimeoutSeconds;
};

} // namespace zavrel::social
