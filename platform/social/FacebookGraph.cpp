/*
 * Builds Graph requests, sends them over HTTP and turns the JSON replies into plain structs. The
 * free functions take a body and hold no state, so they work without a network. The client's
 * methods build an address or a body, pass it through the local send helper with the client's
 * timeout, and hand the reply to one of those functions. The reading calls give an empty result
 * when the server was not reached or the status is not 200, while the two posting calls return a
 * GraphReply that says what went wrong.
 */
#include "platform/social/FacebookGraph.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"
#include "platform/social/Twitter.h"

namespace zavrel::social {

namespace {

// Reads a member leniently: a string comes back as it is and an integer as its decimal text, so an
// id sent as 42 or as "42" gives the same result. A missing member, another type, or a value that
// is not an object (a failed parse included) gives an empty string, so callers can pass a parse
// result straight in.
std::string stringOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return {};
    const auto& v = object[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    return {};
}

// Makes the reply for a request that got no HTTP answer. The connectionFailed flag lets a caller
// tell this from a refusal by the Graph, which also fills error but leaves the flag false.
GraphReply failed(const foundation::URLResponse& response) {
    GraphReply reply;
    reply.status = response.status;
    reply.connectionFailed = true;
    reply.error = std::string("Facebook could not be reached (") +
                  foundation::urlErrorKindName(response.error) + "): " + response.errorMessage;
    return reply;
}

foundation::URLResponse send(foundation::URLRequest request, double timeout) {
    request.timeoutSeconds = timeout;
    return foundation::sendSynchronousRequest(request);
}

// An HTTP error status still counts as reached: the server answered, and its body may hold the
// Graph's own error object.
bool reached(const foundation::URLResponse& response) {
    return response.error == foundation::URLErrorKind::None ||
           response.error == foundation::URLErrorKind::HttpStatus;
}

} // namespace

GraphReply readGraphReply(std::string_view body, int status) {
    GraphReply reply;
    reply.status = status;
    // The last argument turns exceptions off, so a malformed body gives a discarded value to test
    // instead of throwing.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        reply.error = "the Graph reply is not a JSON object";
        return reply;
    }
    // The error object is read before the status is judged, so a 400 with a message reports that
    // message and not the plain "the Graph answered 400" below.
    if (json.contains("error")) {
        const auto& e = json["error"];
        reply.error = stringOf(e, "message");
        // ok() tests error for emptiness, so an error object without a message must still get a
        // text, or the refusal would pass as success.
        if (reply.error.empty()) reply.error = "the Graph refused the request";
        reply.errorType = stringOf(e, "type");
        if (e.is_object() && e.contains("code") && e["code"].is_number_integer()) {
            // Codes are small; anything a long long does not hold reads as unknown.
            const auto& code = e["code"];
            reply.errorCode = code.is_number_unsigned() && code.get<unsigned long long>() > 1000000000ULL
                                  ? 0
                                  : code.get<long long>();
        }
        reply.userMessage = stringOf(e, "error_user_msg");
        return reply;
    }
    reply.id = stringOf(json, "id");
    reply.postId = stringOf(json, "postId");
    // "post_id" is tried when both "id" and "postId" are missing; with an "id" present it is not
    // looked at.
    if (reply.id.empty()) reply.postId = reply.postId.empty() ? stringOf(json, "post_id") : reply.postId;
    // A status of 0 skips the range check, so a body can be read on its own without an HTTP
    // status.
    if (status != 0 && (status < 200 || status >= 300))
        reply.error = "the Graph answered " + std::to_string(status);
    else if (reply.id.empty() && reply.postId.empty())
        reply.error = "the Graph reply names no post";
    return reply;
}

std::vector<std::string> readGrantedPermissions(std::string_view body) {
    std::vector<std::string> out;
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object() || !json.contains("data") || !json["data"].is_array()) return out;
    for (const auto& entry : json["data"])
        if (stringOf(entry, "status") == "granted" && !stringOf(entry, "permission").empty())
            out.push_back(stringOf(entry, "permission"));
    return out;
}

std::string readGraphUserName(std::string_view body) {
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    const std::string first = stringOf(json, "first_name"), last = stringOf(json, "last_name");
    // With one name missing the other stands alone, without a stray space: "Ann" and "" give
    // "Ann".
    if (first.empty() || last.empty()) return first + last;
    return first + " " + last;
}

GraphUser readGraphUser(std::string_view body) {
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    return {stringOf(json, "id"), stringOf(json, "first_name"), stringOf(json, "last_name")};
}

std::vector<GraphEntry> readGraphEntries(std::string_view body) {
    std::vector<GraphEntry> out;
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object() || !json.contains("data") || !json["data"].is_array()) return out;
    for (const auto& entry : json["data"]) {
        GraphEntry e{stringOf(entry, "id"), stringOf(entry, "name")};
        if (!e.id.empty() || !e.name.empty()) out.push_back(std::move(e));
    }
    return out;
}

namespace {
// Coordinates go out with six decimals in the C locale's form whatever the user's locale.
std::string coordinate(double value) {
    // NaN and the infinities have no integer form, so they become 0 before the clamp and the
    // rounding.
    if (!std::isfinite(value)) value = 0;
    value = std::clamp(value, -180.0, 180.0);
    // Counting in whole millionths keeps floating-point formatting, and with it a locale's decimal
    // comma, out of the result: 52.5 becomes 52500000, which splits into 52 and 500000.
    const long long micro = std::llround(value * 1e6);
    const long long whole = (micro < 0 ? -micro : micro) / 1000000,
                    part = (micro < 0 ? -micro : micro) % 1000000;
    std::string fraction = std::to_string(part);
    // Pads the fraction to six digits: 1.000005 leaves a part of 5, which has to read 000005.
    fraction.insert(0, 6 - fraction.size(), '0');
    // The sign comes from the millionths, because the whole part of -0.5 is 0 and would lose it;
    // the result is "-0.500000".
    return (micro < 0 ? "-" : "") + std::to_string(whole) + "." + fraction;
}
} // namespace

std::optional<GraphUser> FacebookGraphClient::me() const {
    foundation::URLRequest request;
    request.url = mEndpoint + "/me?fields=id,first_name,last_name&access_token=" + oauthEncode(mToken);
    const auto response = send(request, mTimeoutSeconds);
    if (!reached(response) || response.status != 200) return std::nullopt;
    auto user = readGraphUser(response.body);
    // A 200 reply without an id counts as a failure, so a returned user has an id, though the
    // names may be empty.
    if (user.id.empty()) return std::nullopt;
    return user;
}

std::optional<std::vector<GraphEntry>> FacebookGraphClient::friends() const {
    foundation::URLRequest request;
    request.url = mEndpoint + "/me/friends?access_token=" + oauthEncode(mToken);
    const auto response = send(request, mTimeoutSeconds);
    if (!reached(response) || response.status != 200) return std::nullopt;
    return readGraphEntries(response.body);
}

std::optional<std::vector<GraphEntry>> FacebookGraphClient::placesNear(double latitude, double longitude,
                                                                       int distanceMetres) const {
    foundation::URLRequest request;
    request.url = mEndpoint + "/search?type=place&center=" + coordinate(latitude) + "," +
                  coordinate(longitude) + "&distance=" + std::to_string(std::max(distanceMetres, 1)) +
                  "&access_token=" + oauthEncode(mToken);
    const auto response = send(request, mTimeoutSeconds);
    if (!reached(response) || response.status != 200) return std::nullopt;
    return readGraphEntries(response.body);
}

std::string FacebookGraphClient::userName() const {
    foundation::URLRequest request;
    request.url = mEndpoint + "/me?fields=first_name,last_name&access_token=" + oauthEncode(mToken);
    const auto response = send(request, mTimeoutSeconds);
    if (!reached(response) || response.status != 200) return {};
    return readGraphUserName(response.body);
}

std::vector<std::string> FacebookGraphClient::grantedPermissions() const {
    foundation::URLRequest request;
    request.url = mEndpoint + "/me/permissions?access_token=" + oauthEncode(mToken);
    const auto response = send(request, mTimeoutSeconds);
    // A failure and a user who granted nothing both give an empty list here; friends() and
    // placesNear() keep failure apart with nullopt.
    if (!reached(response) || response.status != 200) return {};
    return readGrantedPermissions(response.body);
}

GraphReply FacebookGraphClient::postStatus(const std::string& text) const {
    foundation::URLRequest request;
    request.url = mEndpoint + "/me/feed";
    request.method = "POST";
    // A raw & in the text would end the message field and start another, so "a&b" must go out as
    // "a%26b".
    request.body = "message=" + oauthEncode(text) + "&access_token=" + oauthEncode(mToken);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    const auto response = send(request, mTimeoutSeconds);
    if (!reached(response)) return failed(response);
    GraphReply reply = readGraphReply(response.body, response.status);
    if (!reply.ok()) TSK_DEBUG_WARN("Facebook status: %s", reply.error.c_str());
    return reply;
}

GraphReply FacebookGraphClient::postPhoto(const std::string& pictureFile) const {
    std::ifstream in(pictureFile, std::ios::binary);
    // Returns before a request is made, with status 0 and connectionFailed false, so a missing
    // file does not look like a network error.
    if (!in) {
        GraphReply reply;
        reply.error = "no picture at " + pictureFile;
        return reply;
    }
    const std::string picture((std::istreambuf_iterator<char>(in)), {});
    std::random_device random;
    // The boundary must not occur within the picture's bytes, or the part would be cut short
    // there; two random numbers make that very unlikely. The header and the body must carry the
    // same string.
    const std::string boundary = "zavrel-" + std::to_string(random()) + std::to_string(random());
    foundation::URLRequest request;
    request.url = mEndpoint + "/me/photos?access_token=" + oauthEncode(mToken);
    request.method = "POST";
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    // A delimiter is the boundary after two dashes, and the last one also ends in two. The blank
    // line closes the part's headers, and the CRLF after the picture belongs to the closing
    // delimiter, not to the picture.
    request.body = "--" + boundary +
                   "\r\nContent-Disposition: form-data; name=\"source\"; filename=\"photo.png\"\r\n"
                   "Content-Type: image/png\r\n\r\n" +
                   picture + "\r\n--" + boundary + "--\r\n";
    const auto response = send(request, mTimeoutSeconds);
    if (!reached(response)) return failed(response);
    GraphReply reply = readGraphReply(response.body, response.status);
    if (!reply.ok()) TSK_DEBUG_WARN("Facebook photo: %s", reply.error.c_str());
    return reply;
}

} // namespace zavrel::social
