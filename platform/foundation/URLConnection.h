// One HTTP or HTTPS exchange whose events reach a delegate as they happen: the response head, each
// chunk of the body, the progress of the request body and the end. The request body may be streamed
// from files so that large uploads never sit in memory. run() performs the exchange on the calling
// thread; cancel() from any thread ends it promptly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/URLRequest.h"

namespace zavrel::foundation {

// One piece of a request body: the bytes, or when filePath is set the whole file read as it is sent.
struct URLBodyPart {
    std::string bytes;
    std::string filePath;

    static URLBodyPart text(std::string b) { return {std::move(b), {}}; }
    static URLBodyPart file(std::string path) { return {{}, std::move(path)}; }
};

struct URLConnectionResponse {
    int status = 0;
    HeaderList headers;
    std::string url; // the final URL after redirects
    // First header of that name (case-insensitive), or empty.
    std::string header(const std::string& name) const;
    // The file name of a Content-Disposition "filename", else the last component of the URL's path.
    std::string suggestedFilename() const;
};

// Events, all on the thread that runs the connection. Every method is optional.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void didReceiveResponse(const URLConnectionResponse&) {}
    virtual void didReceiveData(const char*, size_t) {}
    // Request body bytes handed to the network so far, out of the total.
    virtual void didSendBodyData(int64_t /*written*/, int64_t /*total*/) {}
    virtual void didFinishLoading() {}
    virtual void didFailWithError(URLErrorKind, const std::string& /*message*/) {}
};

class URLConnection {
public:
    // When bodyParts is not empty it is the request body (request.body is then ignored). Server
    // certificates are verified against the system store and, when given, request.caFile as well.
    // The delegate is borrowed and must outlive run().
    URLConnection(URLRequest request, std::vector<URLBodyPart> bodyParts, URLConnectionDelegate* delegate);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    // Performs the exchange; exactly one of didFinishLoading and didFailWithError ends it, unless it
    // was cancelled, in which case no further event is delivered. Call once.
    void run();
    // Any thread, any time (before run() too): run() returns within a moment without more events.
    void cancel();
    bool cancelled() const { return cancelled_; }

    // Total size of the body parts (files by their current size); -1 when a file cannot be read.
    static int64_t bodySize(const std::vector<URLBodyPart>& parts);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> cancelled_{false};
};

} // namespace zavrel::foundation
