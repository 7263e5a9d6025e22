/*
 * Runs an HTTP request on the calling thread while letting another thread end it. The connection
 * reports into a response through a delegate, and the cancel object holds a pointer to that
 * connection only while it may be running. Its mutex orders cancelling against the start and the
 * end of the run.
 */
#include "whiteboard/transport/WbRequest.h"

#include "platform/foundation/URLConnection.h"

namespace zavrel::whiteboard {

namespace {

// Holds a reference, so the response must outlive the connection that calls this delegate.
class Collect : public foundation::URLConnectionDelegate {
public:
    explicit Collect(foundation::URLResponse& r) : r_(r) {}
    void didReceiveResponse(const foundation::URLConnectionResponse& head) override {
        r_.status = head.status;
        r_.headers = head.headers;
        r_.effectiveUrl = head.url;
    }
    void didReceiveData(const char* data, size_t size) override {
        r_.body.append(data, size);
        r_.bytesReceived += int64_t(size);
    }
    void didFailWithError(foundation::URLErrorKind kind, const std::string& message) override {
        r_.error = kind;
        r_.errorMessage = message;
    }

private:
    foundation::URLResponse& r_;
};

} // namespace

void WbRequestCancel::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Called under the lock, so wbSendRequest cannot clear the pointer and destroy the connection
    // meanwhile.
    if (running_) running_->cancel();
}

bool WbRequestCancel::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

foundation::URLResponse wbSendRequest(const foundation::URLRequest& request,
                                      const std::shared_ptr<WbRequestCancel>& cancel) {
    if (!cancel) return foundation::sendSynchronousRequest(request);
    foundation::URLResponse response;
    if (request.url.empty()) {
        response.error = foundation::URLErrorKind::InvalidRequest;
        response.errorMessage = "empty URL";
        return response;
    }
    Collect collect(response);
    foundation::URLConnection connection(request, {}, &collect);
    {
        std::lock_guard lock(cancel->mutex_);
        // Flag and pointer are handled under one lock: a cancel() before this point is seen in the
        // flag, a later one finds the connection.
        if (cancel->cancelled_) connection.cancel();
        cancel->running_ = &connection;
    }
    connection.run();
    {
        std::lock_guard lock(cancel->mutex_);
        cancel->running_ = nullptr;
    }
    // Tested first, so a cancelled request reports Cancelled whatever had arrived. Otherwise a
    // completed 404 becomes an HttpStatus error, with its body kept.
    if (connection.cancelled()) {
        response.error = foundation::URLErrorKind::Cancelled;
        response.errorMessage = "cancelled";
    } else if (response.ok() && response.status >= 400) {
        response.error = foundation::URLErrorKind::HttpStatus;
        response.errorMessage = "HTTP status " + std::to_string(response.status);
    }
    return response;
}

} // namespace zavrel::whiteboard
