// Downloads the media of received chat messages into their local media files, at most three at once.
// The body is streamed to "<documents>/<id>_download.tmp" in batches of about 1,000,000 bytes and moved
// into place at the end, so memory stays near one batch whatever the size. A download succeeds when it
// ends with bytes received (all of them when "X-Content-Length" announced a size) and an HTTP status
// below 400; anything else marks the message 64 (media download failed) and leaves no error page behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/services/NgnTransferQueue.h"
#include "engine/services/NgnURLConnection.h"

namespace zavrel::engine {

class DownloadService;

// Called on the main thread; every method is optional.
class DownloadServiceListener {
public:
    virtual ~DownloadServiceListener() = default;
    virtual void beginDownload(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&) {}
    virtual void downloader(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&, int /*received*/,
                            int /*total*/) {}
    virtual void finishDownload(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&,
                                bool /*result*/) {}
};

class DownloadData : public NgnURLConnectionDelegate, public std::enable_shared_from_this<DownloadData> {
public:
    using Listeners = NgnTransferListeners<DownloadServiceListener>;
    DownloadData(std::shared_ptr<NgnHistorySMSEvent> event, std::shared_ptr<Listeners> listeners,
                 DownloadService& service);

    void start();
    void cancel();
    // The failure path: the temporary file goes, the event is marked 64, listeners hear NO.
    void stop();
    bool downloading() const { return mIsLoading; }
    float progress() const { return mProgress; }
    const std::shared_ptr<Listeners>& listeners() const { return mListeners; }
    const std::string& tmpFile() const { return mTmpFile; }
    // Bytes written to the temporary file so far, and how many flushes did it.
    int64_t flushedBytes() const { return mFlushed; }
    int flushCount() const { return mFlushes; }

    static constexpr size_t kFlushThreshold = 1000000;

private:
    void didReceiveResponse(NgnURLConnection&, const NgnURLResponse& response) override;
    void didReceiveData(NgnURLConnection&, const char* data, size_t size) override;
    void connectionDidFinishLoading(NgnURLConnection&) override;
    void didFailWithError(NgnURLConnection&, const NgnURLError&) override;
    bool flush();
    bool claimEnd();
    void fail();
    void finish(bool result);

    const std::shared_ptr<NgnHistorySMSEvent> mEvent;
    const std::shared_ptr<Listeners> mListeners;
    DownloadService& mService;
    const std::string mTmpFile;
    std::mutex mMutex; // guards mConnection
    std::shared_ptr<NgnURLConnection> mConnection;
    // Touched only on the connection's thread.
    std::string mBuffer;
    int mStatus = 0;
    double mDataTotal = 0;
    int64_t mDataCurrent = 0;
    std::atomic<int64_t> mFlushed{0};
    std::atomic<int> mFlushes{0};
    std::atomic<bool> mIsLoading{false};
    std::atomic<bool> mEnded{false};
    std::atomic<float> mProgress{0};
};

class DownloadService {
public:
    static DownloadService& sharedInstance();
    DownloadService(const DownloadService&) = delete;
    DownloadService& operator=(const DownloadService&) = delete;

    float download(const std::shared_ptr<NgnHistorySMSEvent>& event,
                   const std::shared_ptr<DownloadServiceListener>& listener);
    float downloading(int64_t id) { return mQueue.progress(id); }
    void setDownloadDelegate(int64_t id, const std::shared_ptr<DownloadServiceListener>& l) {
        mQueue.addListener(id, l);
    }
    void removeDownloadDelegate(int64_t id, const std::shared_ptr<DownloadServiceListener>& l) {
        mQueue.removeListener(id, l);
    }
    void stop(int64_t id) { mQueue.stop(id); }
    void cancelDownload(int64_t id) { mQueue.cancel(id); }
    void cancelAll() { mQueue.cancelAll(); }
    void onDownloadFinished(int64_t id) { mQueue.finished(id); }
    int max_downloads() { return mQueue.maxTransfers(); }
    void setMax_downloads(int max) { mQueue.setMaxTransfers(max); }
    size_t inFlightCount() { return mQueue.inFlightCount(); }
    size_t waitingCount() { return mQueue.waitingCount(); }
    // Seconds with no byte moved after which a transfer fails (60 by default).
    double idleTimeoutSeconds() const { return mIdleTimeoutSeconds; }
    void setIdleTimeoutSeconds(double seconds) { mIdleTimeoutSeconds = seconds; }

private:
    DownloadService();
    std::atomic<double> mIdleTimeoutSeconds{60};
    NgnTransferQueue<DownloadData, DownloadServiceListener> mQueue;
};

} // namespace zavrel::engine
