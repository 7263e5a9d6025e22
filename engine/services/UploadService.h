// Uploads the media file of outgoing chat messages to "<web base>/m2/x.php", one multipart POST per
// message with the file streamed from disk, at most three at once. Listeners hear how each transfer
// goes on the main thread. A reply with an HTTP error status is a failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/services/NgnTransferQueue.h"
#include "engine/services/NgnURLConnection.h"

namespace zavrel::engine {

class UploadService;

// The upload script's path under the web base, and the address of a file it took (what the message
// then names): "<web base>/m2/x.php?f=<id>&filename=<name>".
inline constexpr const char* kUploadPath = "/m2/x.php";
std::string uploadedFileAddress(const std::string& uploadUrl, const std::string& fileId,
                                const std::string& fileName);
// Whether a message's media address is one an upload gave (not the local one it had before).
bool isUploadedFileAddress(const std::string& url);

// Called on the main thread; every method is optional.
class UploadServiceListener {
public:
    virtual ~UploadServiceListener() = default;
    virtual void beginUpload(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>&) {}
    virtual void uploader(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>&, int /*sent*/,
                          int /*total*/) {}
    virtual void receiveDataSend(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>&,
                                 const std::string&) {}
    // The whole reply on success; none on failure or stop.
    virtual void finishUpload(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>&, bool /*result*/,
                              const std::optional<std::string>& /*content*/) {}
};

// One transfer; lives while the service holds it and while its queued listener calls have not run.
class UploadData : public NgnURLConnectionDelegate, public std::enable_shared_from_this<UploadData> {
public:
    using Listeners = NgnTransferListeners<UploadServiceListener>;
    UploadData(std::shared_ptr<NgnHistorySMSEvent> event, std::shared_ptr<Listeners> listeners,
               UploadService& service);

    void start();
    // Silent end: the connection is cancelled and released.
    void cancel();
    // The failure path: the event is marked failed (8) and saved, listeners hear NO.
    void stop();
    bool uploading() const { return mIsLoading; }
    float progress() const { return mProgress; }
    const std::shared_ptr<Listeners>& listeners() const { return mListeners; }
    const std::shared_ptr<NgnHistorySMSEvent>& curItem() const { return mEvent; }

    // The multipart body around the file (boundary "*16150514=2p91*").
    static std::string bodyHead(const std::string& u, const std::string& c, const std::string& h,
                                const std::string& t, const std::string& fileName);
    static std::string bodyTail();

private:
    void didReceiveResponse(NgnURLConnection&, const NgnURLResponse& response) override;
    void didReceiveData(NgnURLConnection&, const char* data, size_t size) override;
    void didSendBodyData(NgnURLConnection&, int64_t, int64_t written, int64_t expected) override;
    void connectionDidFinishLoading(NgnURLConnection&) override;
    void didFailWithError(NgnURLConnection&, const NgnURLError&) override;
    // True for the one caller that ends the transfer.
    bool claimEnd();
    std::shared_ptr<NgnURLConnection> takeConnection();
    void fail();
    // Frees the service's slot once the end has been handled on the main thread.
    void leaveService();

    const std::shared_ptr<NgnHistorySMSEvent> mEvent;
    const std::shared_ptr<Listeners> mListeners;
    UploadService& mService;
    std::mutex mMutex; // guards mConnection and mResult
    std::shared_ptr<NgnURLConnection> mConnection;
    std::string mResult;
    std::atomic<int> mStatus{0};
    std::atomic<bool> mIsLoading{false};
    std::atomic<bool> mEnded{false};
    std::atomic<float> mProgress{0};
};

class UploadService {
public:
    static UploadService& sharedInstance();
    UploadService(const UploadService&) = delete;
    UploadService& operator=(const UploadService&) = delete;

    float upload(const std::shared_ptr<NgnHistorySMSEvent>& event,
                 const std::shared_ptr<UploadServiceListener>& listener);
    float uploading(int64_t id) { return mQueue.progress(id); }
    void setUploadDelegate(int64_t id, const std::shared_ptr<UploadServiceListener>& l) {
        mQueue.addListener(id, l);
    }
    void removeUploadDelegate(int64_t id, const std::shared_ptr<UploadServiceListener>& l) {
        mQueue.removeListener(id, l);
    }
    void stop(int64_t id) { mQueue.stop(id); }
    void cancelUpload(int64_t id) { mQueue.cancel(id); }
    void cancelAll() { mQueue.cancelAll(); }
    void onUploadFinished(int64_t id) { mQueue.finished(id); }
    int max_Uploads() { return mQueue.maxTransfers(); }
    void setMax_Uploads(int max) { mQueue.setMaxTransfers(max); }
    size_t inFlightCount() { return mQueue.inFlightCount(); }
    size_t waitingCount() { return mQueue.waitingCount(); }
    // Seconds with no byte moved after which a transfer fails (60 by default).
    double idleTimeoutSeconds() const { return mIdleTimeoutSeconds; }
    void setIdleTimeoutSeconds(double seconds) { mIdleTimeoutSeconds = seconds; }

private:
    UploadService();
    std::atomic<double> mIdleTimeoutSeconds{60};
    NgnTransferQueue<UploadData, UploadServiceListener> mQueue;
};

} // namespace zavrel::engine
