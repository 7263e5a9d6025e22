// One HTTP or HTTPS request on a private thread of its own: either a blocking call that hands back the
// whole body (usable from any thread), or a connection that forwards its events to a delegate on that
// private thread. Server certificates are verified against the system store plus the CA file named by
// the configuration key "SECURITY_SSL_FILE_KEY_CA"; a failed verification is an error the caller sees.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/URLConnection.h"

namespace zavrel::engine {

struct NgnURLRequest {
    std::string url;
    std::string method = "GET";
    foundation::HeaderList headers;
    std::string body;
    // When not empty, the body, streamed (files are read as they are sent).
    std::vector<foundation::URLBodyPart> bodyParts;
    // As the platform means it: the request fails when no byte moved (connecting included) for this
    // long, however long the whole transfer takes.
    double timeoutSeconds = 60;
    // Extra CA file; empty takes the configuration's.
    std::string caFile;
};

using NgnURLResponse = foundation::URLConnectionResponse;

struct NgnURLError {
    foundation::URLErrorKind kind = foundation::URLErrorKind::Other;
    std::string message;
};

class NgnURLConnection;

// Ends blocking requests from any thread at once: the one under way, and any made afterwards (they
// fail as cancelled). Whoever gives up waiting for a silent server leaves no request behind.
class NgnRequestCancel {
public:
    void cancel();
    bool cancelled() const;
    // Waits at most the time for a cancel; true when cancelled (at once if it already was).
    bool waitUntilCancelled(std::chrono::milliseconds time) const;

private:
    friend class NgnURLConnection;
    mutable std::mutex mutex_; // guards running_, cancelled_
    mutable std::condition_variable cancelledChanged_;
    std::shared_ptr<NgnURLConnection> running_;
    bool cancelled_ = false;
};

// Events of a connection, on the connection's private thread. Every method is optional.
class NgnURLConnectionDelegate {
public:
    virtual ~NgnURLConnectionDelegate() = default;
    virtual void didReceiveResponse(NgnURLConnection&, const NgnURLResponse&) {}
    virtual void didReceiveData(NgnURLConnection&, const char*, size_t) {}
    virtual void didSendBodyData(NgnURLConnection&, int64_t /*written*/, int64_t /*totalWritten*/,
                                 int64_t /*totalExpected*/) {}
    virtual void connectionDidFinishLoading(NgnURLConnection&) {}
    virtual void didFailWithError(NgnURLConnection&, const NgnURLError&) {}
};

class NgnURLConnection : public std::enable_shared_from_this<NgnURLConnection> {
public:
    // initWithRequest:delegate: (not started). The delegate is borrowed and may be null; it must outlive
    // the request or be cut off with cancel().
    static std::shared_ptr<NgnURLConnection> create(NgnURLRequest request,
                                                    NgnURLConnectionDelegate* delegate);
    ~NgnURLConnection();
    NgnURLConnection(const NgnURLConnection&) = delete;
    NgnURLConnection& operator=(const NgnURLConnection&) = delete;

    // Starts the request on the private thread; returns at once. Only the first call counts.
    void start();
    // Nothing once finished. Otherwise stops the request, waits until the private thread has let go of
    // it (unless called on that thread), and ends it unsuccessfully; no event reaches the delegate after.
    void cancel();
    // Blocks until the request has ended; whether it finished loading.
    bool waitForFinsh();

    // Blocking: the body, or none when the request failed in transport (response and error say why).
    // Any HTTP status that brings a body counts here; callers judge the status themselves. `cancel`,
    // when given, can end it from another thread.
    static std::optional<std::string>
    sendSynchronousRequest(const NgnURLRequest& request, NgnURLResponse* response, NgnURLError* error,
                           const std::shared_ptr<NgnRequestCancel>& cancel = nullptr);
    // A started connection reporting to the delegate. With noKeepData the body is not collected.
    static std::shared_ptr<NgnURLConnection>
    connectionWithRequest(NgnURLRequest request, NgnURLConnectionDelegate* delegate, bool noKeepData = false);

    std::optional<NgnURLResponse> response();
    bool cancelled();
    // A copy of the collected body.
    std::string data();
    std::optional<NgnURLError> error();
    bool noKeepData();
    void setNoKeepData(bool noKeepData);
    bool finished();

private:
    class Forwarder;
    NgnURLConnection(NgnURLRequest request, NgnURLConnectionDelegate* delegate);
    void thread();

    NgnURLRequest mRequest;
    NgnURLConnectionDelegate* const mDelegate;
    std::unique_ptr<Forwarder> mForwarder;
    std::unique_ptr<foundation::URLConnection> mConnection;

    std::mutex mMutex; // guards every field below; mCondition signals mFinished and mThreadDone
    std::condition_variable mCondition;
    bool mStarted = false;
    bool mFinished = false;
    bool mSuccess = false;
    bool mCancelled = false;
    bool mNoKeepData = false;
    bool mThreadDone = false;
    std::optional<NgnURLResponse> mResponse;
    std::string mData;
    std::optional<NgnURLError> mError;
    std::thread mThread;
};

} // namespace zavrel::engine
