#include "screens/sharing/ScreenRecorderBase.h"

#include <chrono>
#include <cstdio>

#include "kit/base/tsk_debug.h"
#include "platform/av/CallSoundTap.h"
#include "platform/av/MovieWriter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"

namespace zavrel::sharing {

// One recording. Its fields are touched on the main thread only; the writer's worker reaches it
// through posts that hold a weak reference.
struct ScreenRecorderBase::Session {
    ScreenRecorderBase* owner = nullptr; // cleared when the recorder goes
    std::weak_ptr<ui::View> view;
    av::MovieWriter writer;
    std::chrono::steady_clock::time_point start;
    bool stopping = false;
    bool finished = false;
    bool capturePosted = false;
    bool soundTapped = false; // this recording is the call sound's listener
    std::chrono::steady_clock::time_point lastCapture;
    bool pictureTaken = false; // the first picture is stamped 0
    int width = 0, height = 0;
};

namespace {
// Snapshots are drawn on the main thread: taken back to back they would leave it no time for input,
// timers or painting (a call page drew some 260 a second and stopped answering taps). A movie of the
// screen needs no more than this.
constexpr auto kSnapshotInterval = std::chrono::milliseconds(40);

void untapSound(bool& tapped) {
    if (!tapped) return;
    tapped = false;
    av::CallSoundTap::setListener(nullptr); // returns once the last sound was handed over
}
} // namespace

ScreenRecorderBase::~ScreenRecorderBase() {
    if (!session_) return;
    untapSound(session_->soundTapped);
    session_->owner = nullptr;
}

void ScreenRecorderBase::readyGo(const std::shared_ptr<ui::View>& view) {
    targetView_ = view;
}

bool ScreenRecorderBase::isVideo() const {
    return !session_;
}

bool ScreenRecorderBase::isRecording() const {
    return session_ && !session_->stopping;
}

bool ScreenRecorderBase::hasPicture() const {
    return session_ && session_->pictureTaken;
}

int ScreenRecorderBase::framesWritten() const {
    return session_ ? session_->writer.framesWritten() : 0;
}

int64_t ScreenRecorderBase::soundSamplesWritten() const {
    return session_ ? session_->writer.soundSamplesWritten() : 0;
}

bool ScreenRecorderBase::startRecord(const std::string& path) {
    std::remove(path.c_str());
    if (session_) return false; // still finishing the last movie
    auto view = targetView_.lock();
    if (!view) {
        if (parent_) parent_->recordFailed("no view to record");
        return false;
    }
    auto session = std::make_shared<Session>();
    session->owner = this;
    session->view = view;
    session->width = int(view->frame().size.width);
    session->height = int(view->frame().size.height);
    std::string error;
    session->writer.setSound(recordsCallSound_);
    if (!session->writer.open(path, session->width, session->height, &error)) {
        TSK_DEBUG_ERROR("screen recording not started: %s", error.c_str());
        if (parent_) parent_->recordFailed(error);
        return false;
    }
    std::weak_ptr<Session> weak = session;
    session->writer.setFrameHandler([weak] {
        foundation::dispatchMain([weak] {
            auto live = weak.lock();
            if (!live) return;
            live->capturePosted = false;
            if (live->writer.failed()) {
                end(live, true, {});
                return;
            }
            const auto due = live->lastCapture + kSnapshotInterval;
            const auto now = std::chrono::steady_clock::now();
            if (now >= due) {
                captureImage(live);
                return;
            }
            live->capturePosted = true;
            foundation::performAfterDelay(std::chrono::duration<double>(due - now).count(), [weak] {
                if (auto later = weak.lock()) {
                    later->capturePosted = false;
                    captureImage(later);
                }
            });
        });
    });
    session->start = std::chrono::steady_clock::now();
    if (recordsCallSound_) {
        // The session outlives the listener: end() and the destructor take it away first.
        av::CallSoundTap::setListener([writer = &session->writer, start = session->start](
                                          const int16_t* samples, size_t frames, uint32_t rate) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            writer->appendSound(samples, frames, rate, int64_t(ms));
        });
        session->soundTapped = true;
    }
    session_ = session;
    session->capturePosted = true;
    foundation::dispatchMain([weak] {
        if (auto live = weak.lock()) {
            live->capturePosted = false;
            captureImage(live);
        }
    });
    return true;
}

void ScreenRecorderBase::captureImage(const std::shared_ptr<Session>& session) {
    if (session->stopping || session->finished) return;
    auto view = session->view.lock();
    if (!view) {
        end(session, true, "the recorded view is gone");
        return;
    }
    // The picture is the view at this moment: its time, whatever the drawing takes after it.
    const auto takenAt = std::chrono::steady_clock::now();
    session->lastCapture = takenAt;
    ui::SnapshotPixels pixels = ui::snapshotPixels(*view, 1);
    if (pixels.width < session->width || pixels.height < session->height) {
        end(session, true, "the view could not be drawn");
        return;
    }
    // The first picture starts the movie, however late the main thread got to it: a track that began
    // with it lasted only from then (half a call's length when the page was busy at the start), while
    // the sound covers the whole recording.
    const auto ms =
        !session->pictureTaken
            ? int64_t(0)
            : int64_t(
                  std::chrono::duration_cast<std::chrono::milliseconds>(takenAt - session->start).count());
    session->pictureTaken = true;
    if (session->owner)
        session->owner->frameTaken(
            {pixels.bgra.data(), session->width, session->height, pixels.width * 4, ms});
    if (!session->writer.append(std::move(pixels.bgra), pixels.width * 4, ms)) end(session, true, {});
}

void ScreenRecorderBase::stopRecord() {
    if (!session_ || session_->stopping) return;
    end(session_, false, {});
}

void ScreenRecorderBase::end(const std::shared_ptr<Session>& session, bool failed, const std::string& error) {
    if (session->stopping) return;
    session->stopping = true;
    untapSound(session->soundTapped);
    std::weak_ptr<Session> weak = session;
    const auto endMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - session->start)
                           .count();
    session->writer.finish(
        [weak, failed, error](bool ok, const std::string& writerError) {
            foundation::dispatchMain(
                [weak, ok = ok && !failed, message = !writerError.empty() ? writerError : error] {
                    auto live = weak.lock();
                    if (!live) return;
                    live->finished = true;
                    ScreenRecorderBase* owner = live->owner;
                    if (!owner) return;
                    owner->session_.reset(); // idle again: the next startRecord may go
                    if (ok)
                        owner->movieFinished();
                    else if (owner->parent_)
                        owner->parent_->recordFailed(message.empty() ? "the movie could not be written"
                                                                     : message);
                });
        },
        int64_t(endMs));
}

} // namespace zavrel::sharing
