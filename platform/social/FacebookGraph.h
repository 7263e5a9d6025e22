// Facebook's Graph calls of the chat screens over its REST API at a configured endpoint (none in the
// build): the signed-in user's name ("me"), the granted permissions ("me/permissions"), a status
// update ("me/feed", message=), a photo upload ("me/photos", multipart "source"), the user's friends
// ("me/friends") and the places around a point ("search", type=place), each with the
// access token of an OAuth 2 sign-in. Reading the replies is pure code; the client's calls block
// (off the main thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavrel::social {

// What a Graph reply said: an object with "id" (or "postId"), or {"error": {"message", "type",
// "code", "error_user_msg"}}; anything else is an error saying what was wrong.
struct GraphReply {
    int status = 0;          // the HTTP status (0 when none arrived)
    std::string id, postId;  // the created object's
    std::string error;       // empty on success
    std::string errorType;   // "OAuthException", ...
    long long errorCode = 0; // the Graph error code (200 to 299: a permission is missing)
    std::string userMessage; // a message meant for the user ("error_user_msg"), when given
    bool connectionFailed = false;
    bool ok() const { return error.empty(); }
};

GraphReply readGraphReply(std::string_view body, int status);

// The permissions reply {"data": [{"permission", "status"}]}: the granted ones.
std::vector<std::string> readGrantedPermissions(std::string_view body);

// The "me" reply: "first_name last_name" (either may be missing); empty when neither is there.
std::string readGraphUserName(std::string_view body);

// The "me" reply's id and names (any may be empty).
struct GraphUser {
    std::string id, firstName, lastName;
};
GraphUser readGraphUser(std::string_view body);

// A named entry of a list reply {"data": [{"id", "name"}]} (a friend, a place).
struct GraphEntry {
    std::string id, name; // name may be empty
};
// The entries that carry an id or a name, in the reply's order; none when the reply is no list.
std::vector<GraphEntry> readGraphEntries(std::string_view body);

class FacebookGraphClient {
public:
    FacebookGraphClient(std::string endpoint, std::string accessToken, double timeoutSeconds = 30)
        : mEndpoint(std::move(endpoint)), mToken(std::move(accessToken)), mTimeoutSeconds(timeoutSeconds) {}

    // GET <endpoint>/me?fields=first_name,last_name. Empty on failure. Blocking.
    std::string userName() const;
    // GET <endpoint>/me?fields=id,first_name,last_name; nullopt when the Graph refused or was not reached.
    std::optional<GraphUser> me() const;
    // GET <endpoint>/me/friends: nullopt on failure. Blocking.
    std::optional<std::vector<GraphEntry>> friends() const;
    // GET <endpoint>/search?type=place&center=<lat>,<lon>&distance=<metres>: nullopt on failure.
    std::optional<std::vector<GraphEntry>> placesNear(double latitude, double longitude,
                                                      int distanceMetres) const;
    // GET <endpoint>/me/permissions: the granted ones (empty on failure). Blocking.
    std::vector<std::string> grantedPermissions() const;
    // POST <endpoint>/me/feed message=<text>. Blocking.
    GraphReply postStatus(const std::string& text) const;
    // POST <endpoint>/me/photos, the picture file as multipart "source". Blocking.
    GraphReply postPhoto(const std::string& pictureFile) const;

private:
    std::string mEndpoint, mToken;
    double mTimeoutSeconds;
};

} // namespace zavrel::social
