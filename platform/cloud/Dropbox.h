// Dropbox's REST calls for the call's file picker: list a folder ("files/list_folder", then
// "files/list_folder/continue" while it has more), download a file ("files/download" on the content
// host) and a shareable link ("sharing/create_shared_link_with_settings", or the link the file
// already has when the service says so). Reading the replies is pure code; the client's calls block
// (off the main thread). Hosts are configuration ("https://api.dropboxapi.com" and
// "https://content.dropboxapi.com" at the provider); the access token comes from the sign-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavrel::cloud {

struct DropboxEntry {
    std::string path;     // "path_display", else "path_lower"
    std::string filename; // "name"
    bool isDirectory = false;
};

struct DropboxListing {
    std::vector<DropboxEntry> entries;
    std::string cursor;
    bool hasMore = false;
};

struct DropboxResult {
    int status = 0;            // HTTP status of the last call, 0 when none arrived
    std::string error;         // empty on success
    bool expiredToken = false; // the service refused the token (401): sign in again
    bool ok() const { return error.empty(); }
};

// A list_folder (or continue) reply: {"entries":[{".tag":"file"|"folder","name","path_display"}...],
// "cursor","has_more"}. Entries without a name or a path are left out; anything else wrong is an error.
std::optional<DropboxListing> readDropboxListing(std::string_view body, std::string* error);
// A shared link reply ({"url": ...}), or the 409 "shared_link_already_exists" reply that carries the
// existing link's metadata; none (and the reason) otherwise.
std::optional<std::string> readDropboxSharedLink(std::string_view body, std::string* error);

class DropboxClient {
public:
    static constexpr int64_t kMaxDownloadBytes = 256ll * 1024 * 1024;

    DropboxClient(std::string apiEndpoint, std::string contentEndpoint, std::string accessToken,
                  double timeoutSeconds = 60)
        : mApi(std::move(apiEndpoint)), mContent(std::move(contentEndpoint)), mToken(std::move(accessToken)),
          mTimeoutSeconds(timeoutSeconds) {}

    // Every entry of the folder ("" is the root), in the service's order, across continuations.
    DropboxResult listFolder(const std::string& path, std::vector<DropboxEntry>* entries) const;
    // The file's bytes into `destination` (written whole or not at all).
    DropboxResult download(const std::string& path, const std::string& destination) const;
    DropboxResult sharedLink(const std::string& path, std::string* url) const;

private:
    std::string mApi, mContent, mToken;
    double mTimeoutSeconds;
};

} // namespace zavrel::cloud
