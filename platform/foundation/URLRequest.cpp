/*
 * Performs a blocking request by running a URLConnection on the calling thread, with a Collector
 * as the delegate that fills the URLResponse. sendSynchronousRequest checks the request, opens a
 * temporary file when a download path is set, runs the connection and then settles the outcome by
 * closing, judging the status, and renaming or removing the file. response.error carries the
 * verdict from one step to the next.
 */
#include "platform/foundation/URLRequest.h"

#include "platform/foundation/URLConnection.h"
#include <cstdlib>

#include <cstdio>
#include <strings.h>

namespace zavrel::foundation {
namespace {

// Collects one exchange of a URLConnection into a URLResponse, or into the download file.
class Collector : public URLConnectionDelegate {
public:
    // The connection is a reference to a pointer because each object needs the other: the
    // collector is built first, and the pointer is filled in before run() sends an event.
    Collector(const URLRequest& request, URLResponse& response, FILE* file, URLConnection*& connection)
        : request_(request), response_(response), file_(file), connection_(connection) {}

    void didReceiveResponse(const URLConnectionResponse& head) override {
        response_.status = head.status;
        response_.headers = head.headers;
        response_.effectiveUrl = head.url;
        const std::string length = head.header("Content-Length");
        // Without a Content-Length the progress function gets -1 as the expected size.
        expected_ = length.empty() ? -1 : std::atoll(length.c_str());
    }
    void didReceiveData(const char* data, size_t size) override {
        if (file_) {
            // A short write, as on a full disk, ends the exchange, and the chunk is not counted.
            if (std::fwrite(data, 1, size, file_) != size)
                return stop(URLErrorKind::File, "cannot write the download file");
        } else {
            response_.body.append(data, size);
        }
        response_.bytesReceived += int64_t(size);
        if (request_.progress && !request_.progress(response_.bytesReceived, expected_))
            stop(URLErrorKind::Cancelled, "cancelled");
    }
    void didFailWithError(URLErrorKind kind, const std::string& message) override {
        response_.error = kind;
        response_.errorMessage = message;
    }

private:
    // Records the reason itself, because a cancelled connection sends no further event. For the
    // same reason didFailWithError cannot overwrite it afterwards.
    void stop(URLErrorKind kind, const char* message) {
        response_.error = kind;
        response_.errorMessage = message;
        connection_->cancel();
    }

    const URLRequest& request_;
    URLResponse& response_;
    FILE* file_;
    URLConnection*& connection_;
    int64_t expected_ = -1;
};

} // namespace

const char* urlErrorKindName(URLErrorKind kind) {
    switch (kind) {
    case URLErrorKind::None:
        return "none";
    case URLErrorKind::InvalidRequest:
        return "invalid request";
    case URLErrorKind::Timeout:
        return "time-out";
    case URLErrorKind::Connection:
        return "connection";
    case URLErrorKind::HttpStatus:
        return "HTTP status";
    case URLErrorKind::TooManyRedirects:
        return "too many redirects";
    case URLErrorKind::File:
        return "file";
    case URLErrorKind::Cancelled:
        return "cancelled";
    case URLErrorKind::Other:
        return "other";
    }
    return "other";
}

std::string URLResponse::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

// Works on bytes, so a space becomes %20 and the two UTF-8 bytes C3 A9 become %C3%A9. The unsigned
// type keeps c >> 4 within 0 to 15 for bytes above 127.
std::string urlEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Plain ASCII ranges: isalnum follows the locale, which Qt sets from the desktop.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

URLResponse sendSynchronousRequest(const URLRequest& request) {
    URLResponse response;
    auto fail = [&](URLErrorKind kind, std::string message) {
        response.error = kind;
        response.errorMessage = std::move(message);
        return response;
    };
    if (request.url.empty()) return fail(URLErrorKind::InvalidRequest, "empty URL");
    if (request.method.empty() || request.method.find_first_of(" \r\n") != std::string::npos)
        return fail(URLErrorKind::InvalidRequest, "bad method");

    std::string partPath;
    FILE* file = nullptr;
    if (!request.downloadPath.empty()) {
        // The temporary file lies in the same folder as the target, so the rename does not have to
        // cross file systems.
        partPath = request.downloadPath + ".part";
        file = std::fopen(partPath.c_str(), "wbe");
        if (!file) return fail(URLErrorKind::File, "cannot create " + partPath);
    }
    URLConnection* self = nullptr;
    Collector collector(request, response, file, self);
    URLConnection connection(request, {}, &collector);
    self = &connection;
    connection.run();
    // fclose writes out what is still buffered, so a full disk may show only here. An earlier
    // error is kept, as it is nearer to the cause.
    if (file && std::fclose(file) != 0 && response.ok()) fail(URLErrorKind::File, "cannot write " + partPath);
    // Turns an answered request into a failure, so a download of an error page is removed below
    // and never takes the target's name.
    if (response.ok() && response.status >= 400)
        fail(URLErrorKind::HttpStatus, "HTTP status " + std::to_string(response.status));
    if (!partPath.empty()) {
        // The rename replaces an existing target in one step; until then a failed download leaves
        // the old file untouched.
        if (response.ok() && std::rename(partPath.c_str(), request.downloadPath.c_str()) != 0) {
            fail(URLErrorKind::File, "cannot rename " + partPath);
        }
        if (!response.ok()) std::remove(partPath.c_str());
    }
    return response;
}

} // namespace zavrel::foundation
