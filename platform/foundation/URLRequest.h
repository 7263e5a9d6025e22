// Blocking URL requests over libcurl. Call them off the main thread: they block until the answer,
// the time-out or an error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zavrel::foundation {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
    std::string url;
    std::string method = "GET";
    // Sent in order. A header with an empty value is not sent, and removes the one libcurl would add
    // itself (e.g. {"Content-Type", ""} on a POST). Line breaks in names or values are refused.
    HeaderList headers;
    std::string body;
    // Whole request, including connecting and reading; 0 waits forever.
    double timeoutSeconds = 60;
    double connectTimeoutSeconds = 0; // 0: bounded only by timeoutSeconds
    // Time with no byte moved either way after which the request gives up (whole seconds, rounded up;
    // the transfer rate is averaged over a few seconds, so a stall is noticed a little later); 0: none.
    double idleTimeoutSeconds = 0;
    bool followRedirects = true;
    int maxRedirects = 10;
    // When set, the response body is streamed into this file (written to a temporary name and renamed
    // when complete) instead of memory.
    std::string downloadPath;
    // Called as data arrives with (received, expected or -1); return false to cancel.
    std::function<bool(int64_t, int64_t)> progress;
    bool verifyPeer = true;
    std::string caFile; // extra CA bundle for TLS, optional
};

enum class URLErrorKind {
    None,
    InvalidRequest, // empty or malformed URL, unknown method
    Timeout,
    Connection, // name resolution, refused, reset, TLS
    HttpStatus, // the server answered with status >= 400 (body and headers are kept)
    TooManyRedirects,
    File, // the download file could not be written
    Cancelled,
    Other,
};

const char* urlErrorKindName(URLErrorKind kind);

struct URLResponse {
    URLErrorKind error = URLErrorKind::None;
    std::string errorMessage;
    int status = 0;     // last HTTP status, 0 when none arrived
    HeaderList headers; // of the final response, in order
    std::string body;   // empty when streamed to downloadPath
    std::string effectiveUrl;
    int64_t bytesReceived = 0;

    bool ok() const { return error == URLErrorKind::None; }
    // First header of that name (case-insensitive), or empty.
    std::string header(const std::string& name) const;
};

URLResponse sendSynchronousRequest(const URLRequest& request);

// Percent-encodes everything but unreserved characters (RFC 3986).
std::string urlEncode(const std::string& text);

} // namespace zavrel::foundation
