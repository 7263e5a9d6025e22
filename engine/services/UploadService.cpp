/*
 * Runs one upload per message: builds a signed multipart request, follows the connection's
 * callbacks and passes them on to the listeners. A transfer may end by a finished reply, an error
 * or a stop, and an atomic flag lets just one of these report the end. Both reporting paths
 * release the connection, tell the listeners and then leave the service's queue, in that order.
 * Each queued call holds a shared pointer to its transfer, so the transfer outlives its place in
 * the queue.
 */
#include "engine/services/UploadService.h"

#include <ctime>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::engine {

namespace {

// One text part of the form; the empty line ends the part's header and the value follows it.
std::string field(const std::string& name, const std::string& value) {
    return std::string("--") + NgnWebServiceUtils::kBoundary +
           "\r\nContent-Disposition:\"form-data\";name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// "/a/b.jpg" gives "b.jpg", a path without a slash comes back whole, and one ending in a slash
// gives an empty name.
std::string lastPathComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string uploadedFileAddress(const std::string& uploadUrl, const std::string& fileId,
                                const std::string& fileName) {
    return uploadUrl + "?f=" + fileId + "&filename=" + fileName;
}

// Looks for the path together with "?f=", anywhere in the address, so the web base in front may be
// any host.
bool isUploadedFileAddress(const std::string& url) {
    return url.find(std::string(kUploadPath) + "?f=") != std::string::npos;
}

// A null listener list is replaced by an empty one, so mListeners can be used without a check.
UploadData::UploadData(std::shared_ptr<NgnHistorySMSEvent> event, std::shared_ptr<Listeners> listeners,
                       UploadService& service)
    : mEvent(std::move(event)), mListeners(listeners ? std::move(listeners) : std::make_shared<Listeners>()),
      mService(service) {}

// Ends with the empty line that closes the file part's header, so the file's bytes must follow
// directly.
std::string UploadData::bodyHead(const std::string& u, const std::string& c, const std::string& h,
                                 const std::string& t, const std::string& fileName) {
    const std::string line = std::string("--") + NgnWebServiceUtils::kBoundary + "\r\n";
    // Two boundary lines before the file part: the server reads it so.
    return field("u", u) + field("c", c) + field("h", h) + field("t", t) + line + line +
           "Content-Disposition:\"form-data\";name=\"file\";filename=\"" + fileName + "\"\r\n\r\n";
}

std::string UploadData::bodyTail() {
    // Appended in place: GCC 12 misreads the moved temporaries of a '+' chain here (stringop-overread).
    std::string tail = "\r\n\r\n--";
    tail += NgnWebServiceUtils::kBoundary;
    // The two dashes after the boundary mark the end of the whole multipart body, so nothing may
    // be added behind it.
    return tail += "--\r\n";
}

// The object must already be owned by a shared_ptr, or shared_from_this() throws.
void UploadData::start() {
    auto engine = NgnEngine::getInstance();
    const std::string path = mEvent->getLocalMediaFile().value_or("");
    const std::string u = engine->xtarnID();
    // The same text goes into the hash and into the "t" field; reading the clock twice could make
    // the two differ.
    const std::string t = std::to_string(int64_t(std::time(nullptr)));
    const std::string h = NgnStringUtils::md5(
        "u=" + u + "&p=" + engine->getConfigurationService()->getStringWithKey("IDENTITY_PASSWORD_MD5") +
        "&t=" + t);
    NgnURLRequest request;
    request.url = engine->getSipService()->getXWebUrl(kUploadPath);
    request.method = "POST";
    request.timeoutSeconds = mService.idleTimeoutSeconds();
    request.headers = {
        {"Content-Type", std::string("multipart/form-data;boundary=") + NgnWebServiceUtils::kBoundary}};
    // The file is streamed from disk, never read whole into memory.
    request.bodyParts = {foundation::URLBodyPart::text(bodyHead(u, NgnStringUtils::generateUuidString(), h, t,
                                                                lastPathComponent(path))),
                         foundation::URLBodyPart::file(path), foundation::URLBodyPart::text(bodyTail())};
    mIsLoading = true;
    auto connection = NgnURLConnection::create(std::move(request), this);
    connection->setNoKeepData(true);
    {
        // Stored before the connection starts, so that a cancel or an early callback finds it.
        std::lock_guard lock(mMutex);
        mConnection = connection;
    }
    auto self = shared_from_this();
    // Queued before the connection starts, so that the begin comes ahead of any progress or end.
    mListeners->deliver([self](UploadServiceListener& l) { l.beginUpload(self->mService, self->mEvent); },
                        self);
    connection->start();
}

std::shared_ptr<NgnURLConnection> UploadData::takeConnection() {
    std::lock_guard lock(mMutex);
    // The move leaves the member null, so only one caller gets the connection, and the caller
    // cancels it after the lock is released.
    return std::move(mConnection);
}

bool UploadData::claimEnd() {
    // exchange returns the former value: the first caller sees false and gets true, later ones get
    // false.
    return !mEnded.exchange(true);
}

// Tells no listener and leaves the event's status alone; the two reporting paths also use it to
// let go of the connection.
void UploadData::cancel() {
    mIsLoading = false;
    if (auto connection = takeConnection()) connection->cancel();
}

void UploadData::stop() {
    // A stop that comes after the transfer has ended changes nothing, so a delivered file is not
    // marked failed.
    if (!claimEnd()) return;
    fail();
}

// The caller must have claimed the end already. The status is set and saved before the listeners
// are queued, so they find the event already failed.
void UploadData::fail() {
    cancel();
    mEvent->setStatus(HistoryEventStatus_Failed);
    if (auto history = NgnEngine::getInstance()->getHistoryService()) history->updateEvent(mEvent);
    auto self = shared_from_this();
    mListeners->deliver(
        [self](UploadServiceListener& l) {
            l.finishUpload(self->mService, self->mEvent, false, std::nullopt);
        },
        self);
    leaveService();
}

void UploadData::leaveService() {
    // Until the listeners (the message manager first, which sends the message) have handled the end
    // on the main thread, the upload stays in the service: a bubble drawn meanwhile joins it, where it
    // would otherwise find no upload and start the same one again.
    auto self = shared_from_this();
    // The captured pointer keeps this object alive until the call has run.
    auto leave = [self] { self->mService.onUploadFinished(self->mEvent->id()); };
    if (foundation::isMainThread())
        leave();
    else
        foundation::dispatchMain(std::move(leave));
}

void UploadData::didReceiveResponse(NgnURLConnection&, const NgnURLResponse& response) {
    // Kept for the end of loading, which decides by it between success and failure.
    mStatus = response.status;
}

void UploadData::didReceiveData(NgnURLConnection&, const char* data, size_t size) {
    // Copied, because the listener call may run after the caller's buffer is gone.
    std::string chunk(data, size);
    {
        std::lock_guard lock(mMutex);
        mResult += chunk;
    }
    auto self = shared_from_this();
    mListeners->deliver(
        [self, chunk](UploadServiceListener& l) { l.receiveDataSend(self->mService, self->mEvent, chunk); },
        self);
}

void UploadData::didSendBodyData(NgnURLConnection&, int64_t, int64_t written, int64_t expected) {
    // Without a known total the last progress stays; 512 of 2048 bytes gives 0.25.
    if (expected > 0) mProgress = float(written) / float(expected);
    auto self = shared_from_this();
    const int sent = int(written), total = int(expected);
    mListeners->deliver(
        [self, sent, total](UploadServiceListener& l) {
            l.uploader(self->mService, self->mEvent, sent, total);
        },
        self);
}

void UploadData::connectionDidFinishLoading(NgnURLConnection&) {
    if (!claimEnd()) return;
    if (mStatus >= 400) {
        // An error page is no reply of the upload server.
        tsk_system_log("UploadService: upload of event %lld answered HTTP %d", (long long)mEvent->id(),
                       mStatus.load());
        // Not stop(): the end is claimed above, so stop() would return without reporting anything.
        fail();
        return;
    }
    // Loading is over; this clears the flag and releases the connection.
    cancel();
    std::string result;
    {
        std::lock_guard lock(mMutex);
        result = mResult;
    }
    auto self = shared_from_this();
    mListeners->deliver(
        [self, result](UploadServiceListener& l) {
            l.finishUpload(self->mService, self->mEvent, true, result);
        },
        self);
    leaveService();
}

void UploadData::didFailWithError(NgnURLConnection&, const NgnURLError& error) {
    tsk_system_warn("UploadService: upload of event %lld failed: %s", (long long)mEvent->id(),
                    error.message.c_str());
    // If the end was claimed before, only the log line remains of this error.
    stop();
}

UploadService& UploadService::sharedInstance() {
    static UploadService instance;
    return instance;
}

// The queue calls this factory to make a transfer bound to this service; 3 is the starting limit
// of transfers at once.
UploadService::UploadService()
    : mQueue([this](auto event,
                    auto listeners) { return std::make_shared<UploadData>(event, listeners, *this); },
             3) {}

float UploadService::upload(const std::shared_ptr<NgnHistorySMSEvent>& event,
                            const std::shared_ptr<UploadServiceListener>& listener) {
    return mQueue.add(event, listener);
}

} // namespace zavrel::engine
