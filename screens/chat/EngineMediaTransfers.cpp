/*
 * Carries chat media transfers over the engine's upload and download services, picking the service
 * by direction and the message by its id. join and start hand a service a Relay instead of the
 * observer itself, and leave takes that same Relay back out. Service callbacks enter the Relay,
 * which reduces them to began, progressed and finished and passes them on while the observer still
 * exists. relayFor keeps one Relay per living observer in relays_, so the pointer used for leaving
 * matches the one used for joining. start alone consults the history and the message manager,
 * since it must judge the message's state before anything begins.
 */
#include "screens/chat/EngineMediaTransfers.h"

#include "engine/services/DownloadService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/UploadService.h"
#include "messaging/iZavrelMessageManager.h"

namespace zavrel::screens::chat {

using engine::DownloadService;
using engine::NgnHistorySMSEvent;
using engine::UploadService;

// Turns the services' callbacks into the observer's; the observer is held weakly, as the services
// hold the relay.
class EngineMediaTransfers::Relay : public engine::UploadServiceListener,
                                    public engine::DownloadServiceListener {
public:
    explicit Relay(std::weak_ptr<TransferObserver> observer) : observer_(std::move(observer)) {}

    void beginUpload(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>&) override { began(); }
    void uploader(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>&, int sent, int total) override {
        progressed(sent, total);
    }
    // The optional string that comes with the result is dropped: the observer learns only whether
    // the upload succeeded.
    void finishUpload(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>&, bool result,
                      const std::optional<std::string>&) override {
        finished(result);
    }
    void beginDownload(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&) override { began(); }
    void downloader(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&, int received,
                    int total) override {
        progressed(received, total);
    }
    void finishDownload(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&, bool result) override {
        finished(result);
    }

private:
    void began() {
        // The locked pointer keeps the observer alive for the length of the call; once the
        // observer is gone the callback does nothing.
        if (auto o = observer_.lock()) o->transferBegan();
    }
    void progressed(int64_t done, int64_t total) {
        if (auto o = observer_.lock()) o->transferProgressed(done, total);
    }
    void finished(bool ok) {
        if (auto o = observer_.lock()) o->transferFinished(ok);
    }
    std::weak_ptr<TransferObserver> observer_;
};

EngineMediaTransfers::EngineMediaTransfers(std::shared_ptr<engine::NgnHistoryService> history,
                                           messaging::iZavrelMessageManager& manager)
    : history_(std::move(history)), manager_(manager) {}

EngineMediaTransfers::~EngineMediaTransfers() = default;

std::shared_ptr<NgnHistorySMSEvent> EngineMediaTransfers::event(int64_t id) {
    // The cast yields null both for an id the history doesn't find and for an event that is not an
    // NgnHistorySMSEvent, so callers need a single null check.
    return history_ ? std::dynamic_pointer_cast<NgnHistorySMSEvent>(history_->eventWithId(id)) : nullptr;
}

std::shared_ptr<EngineMediaTransfers::Relay>
EngineMediaTransfers::relayFor(const std::shared_ptr<TransferObserver>& o) {
    // Relays of observers that have gone are dropped on the way.
    for (auto it = relays_.begin(); it != relays_.end();)
        it = it->second.first.expired() ? relays_.erase(it) : std::next(it);
    // The purge above has to come first because the key is a raw address. A new observer allocated
    // where a dead one stood would otherwise find the old entry, whose Relay points at the expired
    // observer, and would never hear anything.
    auto& entry = relays_[o.get()];
    // A key seen for the first time gets an empty pair, so a null relay means "not made yet"; a
    // second call for the same observer returns the existing relay.
    if (!entry.second) entry = {o, std::make_shared<Relay>(o)};
    return entry.second;
}

float EngineMediaTransfers::progress(TransferDirection direction, int64_t id) {
    return direction == TransferDirection::Upload ? UploadService::sharedInstance().uploading(id)
                                                  : DownloadService::sharedInstance().downloading(id);
}

void EngineMediaTransfers::join(TransferDirection direction, int64_t id,
                                const std::shared_ptr<TransferObserver>& o) {
    if (!o) return;
    const auto relay = relayFor(o);
    if (direction == TransferDirection::Upload)
        UploadService::sharedInstance().setUploadDelegate(id, relay);
    else
        DownloadService::sharedInstance().setDownloadDelegate(id, relay);
}

void EngineMediaTransfers::leave(TransferDirection direction, int64_t id,
                                 const std::shared_ptr<TransferObserver>& o) {
    // Uses find rather than relayFor, so leaving never creates a relay. The entry stays afterwards
    // because the same observer may still be joined to other transfers; relayFor drops it once the
    // observer has gone.
    const auto found = relays_.find(o.get());
    if (found == relays_.end()) return;
    if (direction == TransferDirection::Upload)
        UploadService::sharedInstance().removeUploadDelegate(id, found->second.second);
    else
        DownloadService::sharedInstance().removeDownloadDelegate(id, found->second.second);
}

// Returns kNone when there is no such message or the manager declines the upload, kEnded when the
// message is in this direction's failed state or is no longer new, and otherwise what the service
// reports. The failed state depends on direction: HistoryEventStatus_Failed stops an upload but
// not a download, which checks HistoryEventStatus_DownloadFailed.
float EngineMediaTransfers::start(TransferDirection direction, int64_t id,
                                  const std::shared_ptr<TransferObserver>& o) {
    const auto e = event(id);
    if (!e) return kNone;
    // A transfer marks its message failed before it leaves the service: one that ended since the
    // caller asked for the progress is not started again.
    if (e->status() == (direction == TransferDirection::Upload ? engine::HistoryEventStatus_Failed
                                                               : engine::HistoryEventStatus_DownloadFailed))
        return kEnded;
    if (direction == TransferDirection::Upload) {
        // Only a new message is uploaded: one uploaded meanwhile (being sent, delivered) is not again.
        if (e->messageStatus() != 1) return kEnded;
        if (!manager_.uploadMediaMessage(e)) return kNone;
        // Joined only after the manager has accepted the message, so a declined upload leaves no
        // delegate behind. A null observer still starts the upload, as join ignores it.
        join(direction, id, o);
        return UploadService::sharedInstance().uploading(id);
    }
    // The download service takes the relay in the same call, so no separate join is needed; with
    // no observer it gets null.
    return DownloadService::sharedInstance().download(e, o ? relayFor(o) : nullptr);
}

void EngineMediaTransfers::stop(TransferDirection direction, int64_t id) {
    if (direction == TransferDirection::Upload)
        UploadService::sharedInstance().stop(id);
    else
        DownloadService::sharedInstance().stop(id);
}

} // namespace zavrel::screens::chat
