/*
 * Runs one media download per history event, from the queue through the network connection to the
 * final file. download() hands the event to the queue, which builds a DownloadData; start() opens
 * a connection with that object as delegate, and the response, data and end callbacks then drive
 * it. Bytes collect in mBuffer, go to a temporary file in batches and are renamed into place at
 * the end. claimEnd() lets one ending win among completion, error and stop(), and finish() then
 * tells the listeners and frees the queue slot.
 */
#include "engine/services/DownloadService.h"

#include <cstdio>
#include <filesystem>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnImage.h"
#include "engine/sip/NgnSMS.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"

namespace zavrel::engine {

// The event must not be null. The file name reads mEvent, not the moved-from parameter, which
// works because mEvent is declared before mTmpFile. A null listener set becomes an empty one, so
// deliver() needs no check.
DownloadData::DownloadData(std::shared_ptr<NgnHistorySMSEvent> event, std::shared_ptr<Listeners> listeners,
                           DownloadService& service)
    : mEvent(std::move(event)), mListeners(listeners ? std::move(listeners) : std::make_shared<Listeners>()),
      mService(service),
      mTmpFile(foundation::documentsDirectory() + "/" + std::to_string(mEvent->id()) + "_download.tmp") {}

// mEnded is not cleared here, so one object reports a single ending. cancel() comes first because
// it resets mIsLoading.
void DownloadData::start() {
    cancel();
    mIsLoading = true;
    mBuffer.clear();
    // A temporary file left by an earlier run would otherwise be appended to.
    std::remove(mTmpFile.c_str());
    NgnURLRequest request;
    request.url = mEvent->getMediaUrl().value_or("");
    request.timeoutSeconds = mService.idleTimeoutSeconds();
    auto connection = NgnURLConnection::create(std::move(request), this);
    connection->setNoKeepData(true);
    {
        // Stored before the connection starts, so that a cancel() during the first callbacks finds
        // it.
        std::lock_guard lock(mMutex);
        mConnection = connection;
    }
    connection->start();
}

// Ends the transfer silently: no status change, no listener call. The connection is moved out
// under the lock and cancelled after it, so a callback needing mMutex cannot deadlock, and a
// second call finds nothing to cancel.
void DownloadData::cancel() {
    mIsLoading = false;
    std::shared_ptr<NgnURLConnection> connection;
    {
        std::lock_guard lock(mMutex);
        connection = std::move(mConnection);
    }
    if (connection) connection->cancel();
}

// exchange() returns the previous value, so the first caller gets true and later ones get false.
bool DownloadData::claimEnd() {
    return !mEnded.exchange(true);
}

void DownloadData::stop() {
    if (claimEnd()) fail();
}

// The caller must already have claimed the end; going through stop() at that point would do
// nothing.
void DownloadData::fail() {
    cancel();
    mBuffer.clear();
    std::remove(mTmpFile.c_str());
    finish(false);
}

void DownloadData::finish(bool result) {
    // Keeps the object alive to the last line, even if the queue drops its reference.
    auto self = shared_from_this();
    if (!result) {
        mEvent->setStatus(HistoryEventStatus_DownloadFailed);
        // Saved on this thread (the history service has its own lock), so no thread waits for another.
        if (auto history = NgnEngine::getInstance()->getHistoryService()) history->updateEvent(mEvent);
    }
    mListeners->deliver(
        [self, result](DownloadServiceListener& l) {
            l.finishDownload(self->mService, self->mEvent, result);
        },
        self);
    mService.onDownloadFinished(mEvent->id());
}

// An empty buffer succeeds without creating a file. The buffer is cleared only after both the
// write and the close succeed, since buffered output may fail as late as fclose().
bool DownloadData::flush() {
    if (mBuffer.empty()) return true;
    FILE* file = std::fopen(mTmpFile.c_str(), "abe");
    if (!file) {
        tsk_system_warn("could not write to file");
        return false;
    }
    const bool written = std::fwrite(mBuffer.data(), 1, mBuffer.size(), file) == mBuffer.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        tsk_system_log("exception when writing to file");
        return false;
    }
    mFlushed += int64_t(mBuffer.size());
    ++mFlushes;
    mBuffer.clear();
    return true;
}

void DownloadData::didReceiveResponse(NgnURLConnection&, const NgnURLResponse& response) {
    auto self = shared_from_this();
    mStatus = response.status;
    const std::string announced = response.header("X-Content-Length");
    // Zero means the size is unknown: a missing, non-numeric or negative header ends up there,
    // which turns off progress and the length check.
    mDataTotal = announced.empty() ? 0 : std::atof(announced.c_str());
    if (mDataTotal < 0) mDataTotal = 0;
    mDataCurrent = 0;
    if (mStatus >= 400) return; // judged at the end; nothing is offered from an error page
    // Only a name the server gave: the URL's last component ("x.php") would name every download alike.
    const std::string name =
        response.header("Content-Disposition").empty() ? std::string() : response.suggestedFilename();
    if (!name.empty() && mDataTotal > 0 && mEvent->setSuggestFileName(name)) {
        if (auto history = NgnEngine::getInstance()->getHistoryService()) history->updateEvent(mEvent);
    }
    mListeners->deliver([self](DownloadServiceListener& l) { l.beginDownload(self->mService, self->mEvent); },
                        self);
}

void DownloadData::didReceiveData(NgnURLConnection&, const char* data, size_t size) {
    if (mStatus >= 400) return; // an error page never reaches the file
    auto self = shared_from_this();
    mBuffer.append(data, size);
    // With 990,000 bytes held, a chunk of 16,384 makes 1,006,384 and triggers a write; exactly
    // 1,000,000 does not.
    if (mBuffer.size() > kFlushThreshold && !flush()) {
        // The bytes cannot be kept: the download fails rather than leave a file with a hole.
        if (claimEnd()) fail();
        return;
    }
    mDataCurrent += int64_t(size);
    if (mDataTotal > 0) mProgress = float(double(mDataCurrent) / mDataTotal);
    const int received = int(mDataCurrent), total = int(mDataTotal);
    mListeners->deliver(
        [self, received, total](DownloadServiceListener& l) {
            l.downloader(self->mService, self->mEvent, received, total);
        },
        self);
}

void DownloadData::connectionDidFinishLoading(NgnURLConnection&) {
    if (!claimEnd()) return;
    auto self = shared_from_this();
    // With 1,000 bytes announced, 900 received fails; with no announcement 900 passes, and zero
    // bytes fail either way.
    const bool complete =
        mStatus < 400 && mDataCurrent > 0 && (mDataTotal <= 0 || int64_t(mDataTotal) == mDataCurrent);
    const std::string local = mEvent->getLocalMediaFile().value_or("");
    if (!complete || local.empty() || !flush()) {
        fail();
        return;
    }
    // A picture that does not decode is no picture (a junk page, a cut file): it fails, so that it
    // shows as not downloaded with Try Again rather than as an empty bubble.
    const auto body = mEvent->getSMSParser();
    if (body && (body->smsKind() & SMS_KIND_IMAGE) && NgnImage::fromFile(mTmpFile).isNull()) {
        tsk_system_warn("DownloadService: the picture of event %lld does not decode: failed",
                        (long long)mEvent->id());
        fail();
        return;
    }
    // Each call overwrites error, so the test below judges the rename; a directory that could not
    // be created shows up there.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(local).parent_path(), error);
    std::filesystem::remove(local, error);
    std::filesystem::rename(mTmpFile, local, error);
    if (error) {
        tsk_system_warn("DownloadService: cannot move the download to %s: %s", local.c_str(),
                        error.message().c_str());
        fail();
        return;
    }
    mIsLoading = false;
    finish(true);
}

// Goes through stop(), so an error arriving after the end was claimed changes nothing.
void DownloadData::didFailWithError(NgnURLConnection&, const NgnURLError& error) {
    tsk_system_warn("DownloadService: download of event %lld failed: %s", (long long)mEvent->id(),
                    error.message.c_str());
    stop();
}

DownloadService& DownloadService::sharedInstance() {
    static DownloadService instance;
    return instance;
}

// The factory passes this service by reference, so it must outlive its downloads. At most three
// run at once until setMax_downloads() changes that.
DownloadService::DownloadService()
    : mQueue([this](auto event,
                    auto listeners) { return std::make_shared<DownloadData>(event, listeners, *this); },
             3) {}

float DownloadService::download(const std::shared_ptr<NgnHistorySMSEvent>& event,
                                const std::shared_ptr<DownloadServiceListener>& listener) {
    return mQueue.add(event, listener);
}

} // namespace zavrel::engine
