/*
 * Runs one HTTP request on a private thread and records its response, body and error, while
 * passing the events on to an optional delegate. A connection is created, started once, and ends
 * when the platform connection's run() returns or when it is cancelled. The forwarder writes each
 * result under mMutex before telling the delegate, and waiters sleep on mCondition until the
 * finished flag is set. The synchronous call is built on the same path without a delegate, and a
 * cancel token can stop it from another thread.
 */
#include "engine/services/NgnURLConnection.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"

namespace zavrel::engine {

// Turns the platform connection's events into the connection's own state and forwards them.
class NgnURLConnection::Forwarder : public foundation::URLConnectionDelegate {
public:
    explicit Forwarder(NgnURLConnection& owner) : mOwner(owner) {}

    void didReceiveResponse(const foundation::URLConnectionResponse& response) override {
        {
            // The scope ends before the delegate is called, so delegate code runs without this
            // lock held.
            std::lock_guard lock(mOwner.mMutex);
            mOwner.mResponse = response;
        }
        if (auto* delegate = liveDelegate()) delegate->didReceiveResponse(mOwner, response);
    }
    void didReceiveData(const char* data, size_t size) override {
        {
            std::lock_guard lock(mOwner.mMutex);
            // With mNoKeepData set the bytes still reach the delegate; only the in-memory copy is
            // skipped.
            if (!mOwner.mNoKeepData) mOwner.mData.append(data, size);
        }
        if (auto* delegate = liveDelegate()) delegate->didReceiveData(mOwner, data, size);
    }
    void didSendBodyData(int64_t written, int64_t total) override {
        // The platform reports a running total, so the chunk is the difference: totals of 1000 and
        // then 2500 give chunks of 1000 and 1500.
        const int64_t chunk = written - mLastWritten;
        mLastWritten = written;
        if (auto* delegate = liveDelegate()) delegate->didSendBodyData(mOwner, chunk, written, total);
    }
    void didFinishLoading() override {
        {
            std::lock_guard lock(mOwner.mMutex);
            // A cancel() made on the connection's own thread has already set mFinished, and
            // success must not overwrite it. mFinished is not set here but in thread(), so waiters
            // wake only after the delegate has been told.
            if (mOwner.mFinished) return;
            mOwner.mSuccess = true;
        }
        if (auto* delegate = liveDelegate()) delegate->connectionDidFinishLoading(mOwner);
    }
    void didFailWithError(foundation::URLErrorKind kind, const std::string& message) override {
        const NgnURLError error{kind, message};
        {
            std::lock_guard lock(mOwner.mMutex);
            // The error is stored even after a cancellation, when liveDelegate() keeps it from
            // being forwarded.
            mOwner.mError = error;
            mOwner.mSuccess = false;
        }
        if (auto* delegate = liveDelegate()) delegate->didFailWithError(mOwner, error);
    }

private:
    // Gives null once the connection is finished or cancelled, which silences later events, and
    // also when no delegate was given.
    NgnURLConnectionDelegate* liveDelegate() {
        std::lock_guard lock(mOwner.mMutex);
        return mOwner.mFinished || mOwner.mCancelled ? nullptr : mOwner.mDelegate;
    }

    NgnURLConnection& mOwner;
    int64_t mLastWritten = 0;
};

NgnURLConnection::NgnURLConnection(NgnURLRequest request, NgnURLConnectionDelegate* delegate)
    : mRequest(std::move(request)), mDelegate(delegate), mForwarder(std::make_unique<Forwarder>(*this)) {
    // A CA file named in the request wins; the configured one is used only when the request has
    // none and the configuration service exists.
    if (mRequest.caFile.empty()) {
        if (auto config = NgnEngine::getInstance()->getConfigurationService())
            mRequest.caFile = config->getStringWithKey("SECURITY_SSL_FILE_KEY_CA");
    }
    foundation::URLRequest platformRequest;
    platformRequest.url = mRequest.url;
    platformRequest.method = mRequest.method;
    platformRequest.headers = mRequest.headers;
    platformRequest.body = mRequest.body;
    // The caller's timeout is applied to connecting and to idle time, not to this field.
    platformRequest.timeoutSeconds = 0;
    platformRequest.connectTimeoutSeconds = mRequest.timeoutSeconds;
    platformRequest.idleTimeoutSeconds = mRequest.timeoutSeconds;
    platformRequest.caFile = mRequest.caFile;
    // The connection receives a raw pointer to the forwarder, so mForwarder must stay alive as
    // long as the connection uses it.
    mConnection = std::make_unique<foundation::URLConnection>(std::move(platformRequest), mRequest.bodyParts,
                                                              mForwarder.get());
}

std::shared_ptr<NgnURLConnection> NgnURLConnection::create(NgnURLRequest request,
                                                           NgnURLConnectionDelegate* delegate) {
    // start() calls shared_from_this(), which requires the object to be owned by a shared_ptr from
    // the beginning.
    return std::shared_ptr<NgnURLConnection>(new NgnURLConnection(std::move(request), delegate));
}

NgnURLConnection::~NgnURLConnection() {
    if (mThread.joinable()) {
        // The private thread holds the object while it runs, so the last release may happen on it.
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
}

void NgnURLConnection::start() {
    std::lock_guard lock(mMutex);
    // A connection runs at most once. One cancelled before its start is already finished, so it
    // never opens a thread.
    if (mStarted || mFinished) return;
    mStarted = true;
    // The captured self keeps the object alive until the thread ends. Assigning mThread under the
    // lock lets cancel() compare its id reliably.
    mThread = std::thread([self = shared_from_this()] { self->thread(); });
}

void NgnURLConnection::thread() {
    // Runs without mMutex, since the forwarder's callbacks and cancel() both need to take it.
    mConnection->run();
    std::lock_guard lock(mMutex);
    mFinished = true;
    mThreadDone = true;
    mCondition.notify_all();
}

// From another thread this blocks until run() has returned, so the caller must not hold a lock
// which that thread needs in order to end. On the connection's own thread waiting would never end,
// so it is skipped.
void NgnURLConnection::cancel() {
    std::unique_lock lock(mMutex);
    if (mFinished) return;
    mCancelled = true;
    mConnection->cancel();
    if (mStarted && std::this_thread::get_id() != mThread.get_id())
        mCondition.wait(lock, [this] { return mThreadDone; });
    // Overrides a success that may have been recorded while waiting, and finishes the cases where
    // nothing was waited for.
    mSuccess = false;
    mFinished = true;
    mCondition.notify_all();
}

// Blocks until the connection finishes, so without start() or cancel() it never returns. False
// covers both failure and cancellation.
bool NgnURLConnection::waitForFinsh() {
    std::unique_lock lock(mMutex);
    mCondition.wait(lock, [this] { return mFinished; });
    return mSuccess;
}

void NgnRequestCancel::cancel() {
    std::shared_ptr<NgnURLConnection> running;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        // The connection is copied out and cancelled after mutex_ is released, because its
        // cancel() can block while sendSynchronousRequest needs mutex_ to clear running_.
        running = running_;
    }
    cancelledChanged_.notify_all();
    if (running) running->cancel();
}

bool NgnRequestCancel::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// Works as an interruptible sleep: true at once if already cancelled or as soon as it happens,
// false when the time runs out. The predicate absorbs spurious wake-ups.
bool NgnRequestCancel::waitUntilCancelled(std::chrono::milliseconds time) const {
    std::unique_lock lock(mutex_);
    return cancelledChanged_.wait_for(lock, time, [this] { return cancelled_; });
}

std::optional<std::string>
NgnURLConnection::sendSynchronousRequest(const NgnURLRequest& request, NgnURLResponse* response,
                                         NgnURLError* error,
                                         const std::shared_ptr<NgnRequestCancel>& cancel) {
    if (response) *response = NgnURLResponse();
    if (error) *error = NgnURLError();
    auto connection = create(request, nullptr);
    if (cancel) {
        std::lock_guard lock(cancel->mutex_);
        if (cancel->cancelled_) {
            if (error) *error = NgnURLError{foundation::URLErrorKind::Cancelled, "cancelled"};
            return std::nullopt;
        }
        // Checking the flag and publishing the connection under one lock leaves no gap for a
        // cancel. If it arrives before start() below, the connection is already finished, start()
        // does nothing and the wait returns false.
        cancel->running_ = connection;
    }
    connection->start();
    const bool success = connection->waitForFinsh();
    if (cancel) {
        std::lock_guard lock(cancel->mutex_);
        // Another request using the same token may have replaced running_, so only this request's
        // own entry is cleared.
        if (cancel->running_ == connection) cancel->running_.reset();
    }
    // The response is handed over on failure too, for instance when the body breaks off after the
    // headers.
    if (auto received = connection->response(); received && response) *response = *received;
    if (success) return connection->data();
    if (error)
        *error = connection->error().value_or(NgnURLError{foundation::URLErrorKind::Cancelled, "cancelled"});
    return std::nullopt;
}

std::shared_ptr<NgnURLConnection> NgnURLConnection::connectionWithRequest(NgnURLRequest request,
                                                                          NgnURLConnectionDelegate* delegate,
                                                                          bool noKeepData) {
    auto connection = create(std::move(request), delegate);
    // Must come before start(), or the first bytes could already be stored. Delegate calls may
    // begin before the caller receives the returned pointer.
    connection->setNoKeepData(noKeepData);
    connection->start();
    return connection;
}

std::optional<NgnURLResponse> NgnURLConnection::response() {
    std::lock_guard lock(mMutex);
    return mResponse;
}

bool NgnURLConnection::cancelled() {
    std::lock_guard lock(mMutex);
    return mCancelled;
}

// Returns a copy, which during a transfer holds only what has arrived so far.
std::string NgnURLConnection::data() {
    std::lock_guard lock(mMutex);
    return mData;
}

std::optional<NgnURLError> NgnURLConnection::error() {
    std::lock_guard lock(mMutex);
    return mError;
}

bool NgnURLConnection::noKeepData() {
    std::lock_guard lock(mMutex);
    return mNoKeepData;
}

void NgnURLConnection::setNoKeepData(bool noKeepData) {
    std::lock_guard lock(mMutex);
    mNoKeepData = noKeepData;
}

// After a cancel() on the connection's own thread this is true even though run() has yet to
// return.
bool NgnURLConnection::finished() {
    std::lock_guard lock(mMutex);
    return mFinished;
}

} // namespace zavrel::engine
