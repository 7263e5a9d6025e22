/*
 * Signs requests with OAuth 1.0a, sends them to a Twitter endpoint and reads the JSON replies. A
 * call's parameters are used twice, once in the query or form body and once in the signature, and
 * the two uses must agree or the server will compute a different signature. Each request gets a
 * fresh nonce and the current time. The response then passes through failure(), whose empty string
 * means that the body can be read. A tweet with a picture takes two signed requests, the upload
 * first, because the tweet needs the id it returns.
 */
#include "platform/social/Twitter.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <random>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::social {

namespace {

// Each started group of 3 bytes gives 4 characters, so a 20-byte digest gives 4 * 7 = 28.
// EVP_EncodeBlock also writes a closing NUL after them, which falls on the string's own
// terminator.
std::string base64(const unsigned char* data, size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(size_t(n < 0 ? 0 : n));
    return out;
}

std::string randomNonce() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string nonce;
    // sizeof counts the literal's closing NUL, so one is taken off to keep the index within the 62
    // letters and digits.
    for (int i = 0; i < 32; ++i)
        nonce += letters[device() % (sizeof letters - 1)];
    return nonce;
}

// Seconds since the Unix epoch, as oauth_timestamp wants them. This has to be the system clock,
// since a steady clock has no fixed epoch that a server could compare with.
int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Sorts a response into not reached, refused (a status outside 200 to 299) or fine, which gives an
// empty string. The status is stored before the checks, so the caller has it on failure too.
std::string failure(const foundation::URLResponse& response, const char* what, int* status) {
    *status = response.status;
    if (response.error != foundation::URLErrorKind::None &&
        response.error != foundation::URLErrorKind::HttpStatus)
        return std::string("Twitter could not be reached for ") + what + " (" +
               foundation::urlErrorKindName(response.error) + "): " + response.errorMessage;
    if (response.status < 200 || response.status >= 300)
        return std::string("Twitter refused ") + what + " (" + std::to_string(response.status) + ")";
    return {};
}

} // namespace

TwitterFollowers readTwitterFollowers(std::string_view body) {
    TwitterFollowers result;
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) {
        result.error = "the followers reply is not JSON";
    } else if (!json.is_object()) {
        result.error = "the followers reply is not a JSON object";
    } else if (!json.contains("users") || !json["users"].is_array()) {
        result.error = "the followers reply has no \"users\" array";
    } else {
        for (const auto& user : json["users"]) {
            // An unusable user is skipped without refusing the whole reply, and the others keep
            // their order.
            if (!user.is_object()) continue;
            const auto name = user.find("name");
            const auto handle = user.find("screen_name");
            // The type checks must come before the get calls below, which throw on a value that is
            // not a string.
            if (name == user.end() || handle == user.end() || !name->is_string() || !handle->is_string())
                continue;
            result.followers.push_back({name->get<std::string>(), handle->get<std::string>()});
        }
    }
    return result;
}

std::string oauthEncode(std::string_view text) {
    return foundation::urlEncode(std::string(text));
}

std::string oauthSignature(const std::string& method, const std::string& url,
                           const std::multimap<std::string, std::string>& parameters,
                           const std::string& consumerSecret, const std::string& tokenSecret) {
    // Encoded, then sorted by name and value.
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [name, value] : parameters)
        encoded.emplace_back(oauthEncode(name), oauthEncode(value));
    // Sorting has to follow the encoding, because encoding can change the order: "a[" sorts after
    // "aB", but its encoded form "a%5B" sorts before it.
    std::sort(encoded.begin(), encoded.end());
    std::string joined;
    for (const auto& [name, value] : encoded) {
        if (!joined.empty()) joined += '&';
        joined += name + "=" + value;
    }
    // The joined parameters are encoded a second time, so that their own & and = differ from the
    // separators of the base string: "status=a%20b" becomes "status%3Da%2520b".
    const std::string base = method + "&" + oauthEncode(url) + "&" + oauthEncode(joined);
    // Encoding the secrets leaves the & between them as the only one in the key. It stays in place
    // even when the token secret is empty.
    const std::string key = oauthEncode(consumerSecret) + "&" + oauthEncode(tokenSecret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
         base.size(), digest, &size);
    return base64(digest, size);
}

std::string oauthAuthorizationHeader(const std::string& method, const std::string& url,
                                     const std::multimap<std::string, std::string>& parameters,
                                     const TwitterCredentials& credentials, const std::string& nonce,
                                     int64_t timestamp) {
    std::multimap<std::string, std::string> oauth = {{"oauth_consumer_key", credentials.consumerKey},
                                                     {"oauth_nonce", nonce},
                                                     {"oauth_signature_method", "HMAC-SHA1"},
                                                     {"oauth_timestamp", std::to_string(timestamp)},
                                                     {"oauth_token", credentials.token},
                                                     {"oauth_version", "1.0"}};
    std::multimap<std::string, std::string> all = parameters;
    // The signature covers the request's own parameters together with the oauth_ ones, while the
    // header lists just the oauth_ ones, so the two maps are kept apart.
    all.insert(oauth.begin(), oauth.end());
    // Added after the merged map is filled, since the signature cannot cover itself.
    oauth.emplace("oauth_signature",
                  oauthSignature(method, url, all, credentials.consumerSecret, credentials.tokenSecret));
    std::string header = "OAuth ";
    bool first = true;
    for (const auto& [name, value] : oauth) {
        if (!first) header += ", ";
        first = false;
        // The base64 signature may hold +, / and =, so values are encoded here as well as in the
        // signing.
        header += oauthEncode(name) + "=\"" + oauthEncode(value) + "\"";
    }
    return header;
}

TwitterFollowers TwitterClient::followers(const std::string& screenName) const {
    const std::string url = mEndpoint + "/1.1/followers/list.json";
    foundation::URLRequest request;
    request.url = url + "?screen_name=" + oauthEncode(screenName);
    // The address is signed without its query. The screen name goes in as a parameter instead,
    // unencoded, because oauthSignature does the encoding; passing it encoded would encode it once
    // too often.
    request.headers = {{"Authorization", oauthAuthorizationHeader("GET", url, {{"screen_name", screenName}},
                                                                  mCredentials, randomNonce(), now())}};
    request.timeoutSeconds = mTimeoutSeconds;
    const auto response = foundation::sendSynchronousRequest(request);
    int status = 0;
    TwitterFollowers result;
    result.error = failure(response, "the followers", &status);
    if (result.ok()) result = readTwitterFollowers(response.body);
    if (!result.ok()) TSK_DEBUG_WARN("Followers of %s: %s", screenName.c_str(), result.error.c_str());
    return result;
}

namespace {

// A signed form POST of the parameters; the response.
foundation::URLResponse postForm(const std::string& url, const std::multimap<std::string, std::string>& form,
                                 const TwitterCredentials& credentials, double timeoutSeconds) {
    foundation::URLRequest request;
    request.url = url;
    request.method = "POST";
    for (const auto& [name, value] : form)
        request.body += (request.body.empty() ? "" : "&") + oauthEncode(name) + "=" + oauthEncode(value);
    // The header is built from the same map as the body, so the signed and the sent fields match.
    request.headers = {
        {"Authorization", oauthAuthorizationHeader("POST", url, form, credentials, randomNonce(), now())},
        {"Content-Type", "application/x-www-form-urlencoded"}};
    request.timeoutSeconds = timeoutSeconds;
    return foundation::sendSynchronousRequest(request);
}

// The string member of a JSON object reply, or empty.
std::string stringMember(const std::string& body, const char* name) {
    // A member that is there but not a string, such as a numeric id, reads as empty, the same as a
    // missing one.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object() && json.contains(name) && json[name].is_string())
        return json[name].get<std::string>();
    return {};
}

} // namespace

TweetResult TwitterClient::postTweet(const std::string& text, const std::string& picture) const {
    TweetResult result;
    std::multimap<std::string, std::string> form = {{"status", text}};
    if (!picture.empty()) {
        const auto uploaded = postForm(
            mEndpoint + "/1.1/media/upload.json",
            {{"media_data", base64(reinterpret_cast<const unsigned char*>(picture.data()), picture.size())}},
            mCredentials, mTimeoutSeconds);
        result.error = failure(uploaded, "the picture", &result.status);
        const std::string media = result.ok() ? stringMember(uploaded.body, "media_id_string") : "";
        if (result.ok() && media.empty()) result.error = "the picture's reply names no media_id_string";
        // A failed upload ends the call here, so a tweet is not posted without its picture.
        if (!result.ok()) {
            TSK_DEBUG_WARN("Tweet: %s", result.error.c_str());
            return result;
        }
        form.emplace("media_ids", media);
    }
    const auto response =
        postForm(mEndpoint + "/1.1/statuses/update.json", form, mCredentials, mTimeoutSeconds);
    // Replaces the upload's status and error, so from here on the result tells of the tweet
    // itself.
    result.error = failure(response, "the tweet", &result.status);
    // A tweet that was accepted still counts as a success when its reply lacks "id_str"; the id is
    // then empty.
    if (result.ok()) result.id = stringMember(response.body, "id_str");
    if (!result.ok()) TSK_DEBUG_WARN("Tweet: %s", result.error.c_str());
    return result;
}

} // namespace zavrel::social
