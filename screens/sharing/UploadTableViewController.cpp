/*
 * Runs the upload list: one current video, held by its file name, a queue of waiting names, and
 * the progress text of the current one. A tap makes a video current or queues it; after the start
 * delay the video goes to the manager, whose progress and result come back through the delegate
 * methods, and then the next queued name takes its turn. Names, not row numbers, link these steps,
 * because rows can be replaced or deleted between them. Each start and each give-up raises
 * ticket_, so a delayed send that belongs to an earlier start does nothing.
 */
#include "screens/sharing/UploadTableViewController.h"

#include <cmath>

#include "engine/services/DataApp.h"
#include "engine/services/NgnFileUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "screens/sharing/VideoFiles.h"

namespace zavrel::sharing {

UploadTableViewController::UploadTableViewController() = default;

// Delayed starts and the manager both hold this object by raw pointer: the first test alive_
// before they touch it, the second has to be told to let go.
UploadTableViewController::~UploadTableViewController() {
    *alive_ = false;
    if (videoUtils) videoUtils->setUploadDelegate(nullptr);
}

void UploadTableViewController::setManager(VideoManagerUtil* manager) {
    videoUtils = manager;
    if (videoUtils) videoUtils->setUploadDelegate(this);
    currentName_.clear();
}

void UploadTableViewController::setData(std::vector<std::shared_ptr<MVideoInfo>> videos) {
    _videoUploadInfor = std::move(videos);
    // Backwards, so that removing a name does not shift the indexes still to be visited.
    for (int i = _uploadQueue.getCount() - 1; i >= 0; --i) {
        const std::string name = _uploadQueue.objectAtIndex(i);
        if (rowOfName(name) < 0) _uploadQueue.removeObject(name);
    }
    // The current video was deleted elsewhere (the video page): give it up as a delete here does,
    // or the list would stay "uploading" with nothing to send.
    if (!currentName_.empty() && rowOfName(currentName_) < 0) {
        // The transfer is stopped first, then the state is cleared, and only then may the next
        // name start, since startNextQueued overwrites currentName_.
        if (videoUtils) videoUtils->cancelUpload();
        giveUpCurrent();
        startNextQueued();
        reload();
    }
}

// Searches from the end, so with two rows of one name the later row is found. An empty name gives
// -1, which is how currentRow() reports that nothing is current.
int UploadTableViewController::rowOfName(const std::string& name) const {
    if (name.empty()) return -1;
    for (int i = int(_videoUploadInfor.size()) - 1; i >= 0; --i)
        if (_videoUploadInfor[size_t(i)]->name() == name) return i;
    return -1;
}

int UploadTableViewController::currentRow() const {
    return rowOfName(currentName_);
}

// A row out of range gets the default state. A queued row looks like the current one, with a
// cancel button and no upload image, but stays at "0%", because progressText_ belongs to the
// current video alone.
UploadTableViewController::RowState UploadTableViewController::rowState(int row) {
    RowState state;
    if (row < 0 || row >= numberOfRows()) return state;
    const auto& video = _videoUploadInfor[size_t(row)];
    state.name = video->name();
    const bool current = row == currentRow();
    if (current || _uploadQueue.isExist(state.name)) {
        state.progress = current && !progressText_.empty() ? progressText_ : "0%";
        state.showsUploadImage = false;
        state.showsCancel = true;
    }
    // The need to load is only noted under the video's lock; start() is called once the guard is
    // gone, so it does not run with that lock held.
    bool startIt = false;
    {
        std::lock_guard guard(video->lock());
        if (video->status() == MVideoInfo::NotLoaded) {
            state.detail = "N/A";
            startIt = true;
        } else if (video->status() == MVideoInfo::Loaded) {
            const VideoDetails& details = video->details();
            state.detail = details._duration + "  " + details._size + " MB";
            state.hasPicture = !details._thumb.empty();
        } else {
            state.detail = "N/A";
        }
    }
    if (startIt) video->start();
    return state;
}

void UploadTableViewController::reload() {
    if (reload_) reload_();
}

// While a video is current, a tap only adds to the queue, and a name already waiting or current is
// not added twice: with A going, taps on B, C and B leave B and C waiting.
void UploadTableViewController::didSelectRow(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    const std::string name = _videoUploadInfor[size_t(row)]->name();
    if (_uploading) {
        if (!_uploadQueue.isExist(name) && name != currentName_) _uploadQueue.pushItem(name);
    } else if (_uploadQueue.getCount() == 0) {
        currentName_ = name;
        startCurrent();
    } else {
        // Names left waiting with nothing sending: the tapped one joins them and the oldest goes.
        if (!_uploadQueue.isExist(name)) _uploadQueue.pushItem(name);
        startNextQueued();
    }
    reload();
}

// Marks the current video as uploading at once, although the send comes only after startDelay_
// seconds, so a tap during the wait queues its video instead of starting a second one. The caller
// sets currentName_ first.
void UploadTableViewController::startCurrent() {
    foundation::NotificationCenter::defaultCenter().postNotificationName(kVideoStartUpload);
    const unsigned ticket = ++ticket_;
    const std::string name = currentName_;
    std::weak_ptr<bool> alive = alive_;
    foundation::performAfterDelay(startDelay_, [this, alive, name, ticket] {
        if (auto live = alive.lock(); live && *live) startUplpad(name, ticket);
    });
    progressText_ = "0%";
    _uploading = true;
}

// Names whose row is gone are dropped on the way. When the queue runs out the state is left as it
// was, so callers must have given up the previous video before.
void UploadTableViewController::startNextQueued() {
    while (_uploadQueue.getCount() > 0) {
        const std::string name = _uploadQueue.popItem();
        if (rowOfName(name) >= 0) {
            currentName_ = name;
            startCurrent();
            return;
        }
    }
}

void UploadTableViewController::startUplpad(const std::string& name, unsigned ticket) {
    // The name alone would not do: start a video (ticket 1), cancel it (2) and tap it again (3)
    // within the delay, and the first wait still finds the same name, but its ticket 1 no longer
    // matches.
    if (ticket != ticket_ || name != currentName_ || !videoUtils) return;
    const int row = rowOfName(name);
    if (row < 0) {
        giveUpCurrent();
        startNextQueued();
        reload();
        return;
    }
    const auto& video = _videoUploadInfor[size_t(row)];
    VideoUploadValues values;
    values.server = _serverAddress;
    values.user = engine::DataApp::getInstance().username();
    {
        std::lock_guard guard(video->lock());
        values.begin = int64_t(video->details()._recordTime);
        values.end = int64_t(video->details()._lastTime);
    }
    // Without a source or a known position both values keep their defaults. The pair holds the
    // longitude first.
    if (locationSource_)
        if (auto position = locationSource_()) {
            values.longitude = position->first;
            values.latitude = position->second;
        }
    if (!videoUtils->uploadVideo(name, values)) {
        // The alert is up; the list gives the video up and goes on with the queue.
        giveUpCurrent();
        startNextQueued();
        reload();
    }
}

// Clears the list's own state only; a transfer under way must be stopped by the caller through the
// manager. The raised ticket also disarms a start still waiting out its delay.
void UploadTableViewController::giveUpCurrent() {
    ++ticket_;
    currentName_.clear();
    progressText_.clear();
    _uploading = false;
}

// A waiting row just leaves the queue. For the current row the transfer stops and the next queued
// video takes over.
void UploadTableViewController::cancelUpload(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    const std::string name = _videoUploadInfor[size_t(row)]->name();
    if (row != currentRow()) {
        if (_uploadQueue.isExist(name)) {
            _uploadQueue.removeObject(name);
            reload();
        }
        return;
    }
    if (videoUtils) videoUtils->cancelUpload();
    giveUpCurrent();
    reload();
    startNextQueued();
    reload();
}

void UploadTableViewController::deleteRow(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    // Copied before the erase below, because the file and the queue entry are both found by name.
    const std::string name = _videoUploadInfor[size_t(row)]->name();
    if (row == currentRow()) {
        if (videoUtils) videoUtils->cancelUpload();
        giveUpCurrent();
    }
    engine::NgnFileUtils::deleteFileWithPath(videoPathForName(name));
    _uploadQueue.removeObject(name);
    _videoUploadInfor.erase(_videoUploadInfor.begin() + row);
    // Told after the erase, since the delegate may replace the rows through setData and the row
    // index would then no longer fit.
    if (videoUtils && videoUtils->videoDelegate()) videoUtils->videoDelegate()->videoRecordComplete();
    // If another video is still going it keeps its turn; its row is found again by name even when
    // the delete moved it up.
    if (!_uploading) startNextQueued();
    reload();
}

void UploadTableViewController::uploadedPercent(float percent) {
    if (currentName_.empty()) return;
    // NaN counts as 0 and the rest is held to 0..100 before rounding, so 42.5 shows as "43%" and
    // 130 as "100%".
    const float clamped = std::isnan(percent) ? 0.0f : std::fmin(100.0f, std::fmax(0.0f, percent));
    progressText_ = std::to_string(int(std::lround(clamped))) + "%";
    reload();
}

// Whatever the outcome, the video loses its turn and the queue goes on. With a status other than
// 200 the file is not moved, so it can be chosen again.
void UploadTableViewController::uploadResult(int status, const std::string& name) {
    if (name != currentName_) return; // a video the list already gave up
    if (status != 200) {
        if (videoUtils)
            videoUtils->presentAlert(
                {"Warning", "Error while uploading,Please check server or network connection", "Close"});
    } else if (moveVideoFileFromPath(kVideoFolder + name, kUploadedFolder + name)) {
        // Given up before the delegate hears of it: a setData made from that call may no longer
        // contain the moved video, and with currentName_ still set it would treat this as a
        // deletion, cancel and start the next one itself.
        giveUpCurrent();
        if (videoUtils && videoUtils->videoDelegate()) videoUtils->videoDelegate()->videoRecordComplete();
    } else {
        TSK_DEBUG_ERROR("uploaded video %s could not be moved; it stays in the list", name.c_str());
    }
    giveUpCurrent();
    startNextQueued();
    reload();
}

} // namespace zavrel::sharing
