/*
 * Lists a Dropbox folder, downloads a file and obtains a shareable link, each over blocking HTTP
 * POSTs with the bearer token. Each answer first passes through transportResult, which sorts
 * network failures, a refused sign-in and other refusals, and then through a reader when its JSON
 * body matters. The readers report malformed replies as a reason string instead of throwing.
 * Success is defined as an empty error string, so whichever step sets or clears that string
 * decides what ok() says.
 */
#include "platform/cloud/Dropbox.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::cloud {

namespace {

// An absent, null or non-string member reads as an empty string, so callers need one test;
// get<std::string>() on a number would throw.
std::string stringMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// With exceptions turned off, malformed text comes back as a discarded value, which is_object()
// also reports as false.
nlohmann::json parse(std::string_view body) {
    return nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
}

// HttpStatus counts as an answer that arrived, so it goes on to the status branches. A 409 whose
// summary is "path/not_found/" gives "Dropbox refused the folder listing (409): path/not_found/";
// a body without a summary leaves just the number.
DropboxResult transportResult(const foundation::URLResponse& response, const char* what) {
    DropboxResult result;
    result.status = response.status;
    if (response.error != foundation::URLErrorKind::None &&
        response.error != foundation::URLErrorKind::HttpStatus) {
        result.error = std::string("Dropbox could not be reached for ") + what + " (" +
                       foundation::urlErrorKindName(response.error) + "): " + response.errorMessage;
    } else if (response.status == 401) {
        result.expiredToken = true;
        result.error = std::string("Dropbox refused the sign-in for ") + what;
    } else if (response.status < 200 || response.status >= 300) {
        const auto json = parse(response.body);
        const std::string summary = json.is_object() ? stringMember(json, "error_summary") : std::string();
        result.error = std::string("Dropbox refused ") + what + " (" + std::to_string(response.status) +
                       (summary.empty() ? "" : ": " + summary) + ")";
    }
    return result;
}

std::string pathArgument(const std::string& path) {
    return nlohmann::json{{"path", path}}.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::optional<DropboxListing> readDropboxListing(std::string_view body, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<DropboxListing> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto json = parse(body);
    if (json.is_discarded()) return fail("the folder listing is not JSON");
    if (!json.is_object()) return fail("the folder listing is not a JSON object");
    const auto entries = json.find("entries");
    if (entries == json.end() || !entries->is_array()) return fail("the folder listing has no \"entries\"");
    DropboxListing listing;
    for (const auto& e : *entries) {
        if (!e.is_object()) continue;
        DropboxEntry entry;
        entry.filename = stringMember(e, "name");
        entry.path = stringMember(e, "path_display");
        if (entry.path.empty()) entry.path = stringMember(e, "path_lower");
        // A missing or different tag counts as a file.
        entry.isDirectory = stringMember(e, ".tag") == "folder";
        if (entry.filename.empty() || entry.path.empty()) continue;
        listing.entries.push_back(std::move(entry));
    }
    listing.cursor = stringMember(json, "cursor");
    // A missing or non-boolean "has_more" means that this is the last page.
    const auto more = json.find("has_more");
    listing.hasMore = more != json.end() && more->is_boolean() && more->get<bool>();
    // listFolder takes an empty cursor to mean the first page, so going on without one would fetch
    // the start again.
    if (listing.hasMore && listing.cursor.empty())
        return fail("the folder listing has more but no \"cursor\"");
    return listing;
}

std::optional<std::string> readDropboxSharedLink(std::string_view body, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<std::string> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto json = parse(body);
    if (json.is_discarded() || !json.is_object()) return fail("the link reply is not a JSON object");
    std::string url = stringMember(json, "url");
    if (url.empty()) {
        // {"error": {".tag": "shared_link_already_exists", "shared_link_already_exists": {"metadata":
        // {"url"}}}}
        const auto e = json.find("error");
        // Every level is checked to be an object before its members are read; a gap at one of them
        // leaves url empty and ends in the error below.
        if (e != json.end() && e->is_object() && stringMember(*e, ".tag") == "shared_link_already_exists") {
            const auto exists = e->find("shared_link_already_exists");
            if (exists != e->end() && exists->is_object()) {
                const auto metadata = exists->find("metadata");
                if (metadata != exists->end() && metadata->is_object()) url = stringMember(*metadata, "url");
            }
        }
    }
    if (url.empty()) return fail("the link reply has no \"url\"");
    return url;
}

// Follows the cursor page by page, appending to entries, which must not be null. A failure on a
// later page empties it again, so the caller gets a whole listing or none.
DropboxResult DropboxClient::listFolder(const std::string& path, std::vector<DropboxEntry>* entries) const {
    entries->clear();
    std::string cursor;
    // The service pages long folders; a bound keeps a looping cursor from going on for ever.
    for (int page = 0; page < 1000; ++page) {
        foundation::URLRequest request;
        request.url = mApi + (cursor.empty() ? "/2/files/list_folder" : "/2/files/list_folder/continue");
        request.method = "POST";
        request.headers = {{"Authorization", "Bearer " + mToken}, {"Content-Type", "application/json"}};
        // The cursor came out of parsed JSON and so is valid UTF-8, which plain dump() requires; a
        // path has no such assurance and goes through pathArgument.
        request.body = cursor.empty() ? pathArgument(path) : nlohmann::json{{"cursor", cursor}}.dump();
        request.timeoutSeconds = mTimeoutSeconds;
        const auto response = foundation::sendSynchronousRequest(request);
        DropboxResult result = transportResult(response, "the folder listing");
        if (!result.ok()) {
            entries->clear();
            return result;
        }
        std::string why;
        auto listing = readDropboxListing(response.body, &why);
        if (!listing) {
            entries->clear();
            result.error = why;
            return result;
        }
        for (auto& e : listing->entries)
            entries->push_back(std::move(e));
        if (!listing->hasMore) return result;
        cursor = listing->cursor;
    }
    DropboxResult result;
    result.error = "the folder listing did not end";
    entries->clear();
    return result;
}

DropboxResult DropboxClient::download(const std::string& path, const std::string& destination) const {
    foundation::URLRequest request;
    request.url = mContent + "/2/files/download";
    request.method = "POST";
    // The argument travels in a header: only ASCII there (the JSON escapes the rest).
    request.headers = {
        {"Authorization", "Bearer " + mToken}, {"Dropbox-API-Arg", pathArgument(path)}, {"Content-Type", ""}};
    request.downloadPath = destination;
    // Ten times the client's usual limit: 600 seconds with the default of 60.
    request.timeoutSeconds = mTimeoutSeconds * 10;
    // Returning false cancels the transfer. A file announced as too large stops early, and one
    // that turns out larger stops once the received bytes pass the limit; exactly 268435456 bytes
    // still passes.
    request.progress = [](int64_t received, int64_t expected) {
        return received <= kMaxDownloadBytes && expected <= kMaxDownloadBytes;
    };
    const auto response = foundation::sendSynchronousRequest(request);
    DropboxResult result = transportResult(response, "the download");
    // transportResult has already worded the cancellation as an unreachable service; the size
    // check above is the cause here, so its message replaces that one.
    if (response.error == foundation::URLErrorKind::Cancelled)
        result.error = "the file is too large to download";
    // Whatever stands at destination after a failure is removed, so a partial file is not taken
    // for a whole one. The error_code overload keeps a failed removal from throwing over the
    // download's own error.
    if (!result.ok()) {
        std::error_code ec;
        std::filesystem::remove(destination, ec);
        TSK_DEBUG_WARN("Dropbox download of %s: %s", path.c_str(), result.error.c_str());
    }
    return result;
}

// Success can come with status 409, so callers should test ok() and not the status. The url is
// written only when a link was read.
DropboxResult DropboxClient::sharedLink(const std::string& path, std::string* url) const {
    foundation::URLRequest request;
    request.url = mApi + "/2/sharing/create_shared_link_with_settings";
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer " + mToken}, {"Content-Type", "application/json"}};
    request.body = pathArgument(path);
    request.timeoutSeconds = mTimeoutSeconds;
    const auto response = foundation::sendSynchronousRequest(request);
    DropboxResult result = transportResult(response, "the shareable link");
    // A file that has a link already: the service answers 409 with that link.
    if (!result.ok() && response.status != 409) return result;
    std::string why;
    // A link in the reply makes the call a success, so the refusal that transportResult wrote for
    // a 409 has to be cleared.
    if (auto link = readDropboxSharedLink(response.body, &why)) {
        *url = *link;
        result.error.clear();
    } else if (result.ok()) {
        // Reached by a 2xx reply without a link. A 409 without one keeps the error from
        // transportResult, which carries the service's own summary if it sent one.
        result.error = why;
    }
    return result;
}

} // namespace zavrel::cloud
