/*
 * Runs a camera session that takes photos and records movies, storing both in an album folder and
 * reporting to a delegate. setupSession lists the cameras, startRunning opens one on a separate
 * thread, and the methods that use the session wait for that thread first. Movies end on the
 * recorder's worker and photos are saved on a chain of workers, so delegate calls can arrive on
 * those threads. Callbacks hold a weak reference to alive_, which the destructor clears first so
 * that late ones do nothing.
 */
#include "screens/chat/media/TomviCaptureManager.h"

#include <cstring>

#include "engine/services/NgnStringUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/av/AudioDevice.h"
#include "platform/foundation/FileUtil.h"
#include "platform/ui/Image.h"

namespace zavrel::screens::chat {

namespace {

constexpr double kStillQuality = 0.9;

bool hasMicrophone() {
    const std::unique_ptr<av::AudioDevice> device =
        av::createAudioDevice(av::AudioDeviceConfiguration::current());
    // The null device hears nothing: no microphone.
    return device && std::strcmp(device->kindName(), "null") != 0;
}

} // namespace

TomviCaptureManager::TomviCaptureManager(TomviCaptureManagerDelegate* delegate, std::string album,
                                         std::string temporaryFolder)
    : delegate_(delegate), album_(std::move(album)), temporaryFolder_(std::move(temporaryFolder)) {}

TomviCaptureManager::~TomviCaptureManager() {
    *alive_ = false;
    // The order matters: device news stops first, then a start in progress is joined so that it
    // cannot run alongside the session's stop, and the photo workers are joined last, once no new
    // frame can add one.
    watcher_.reset();
    waitForStart();
    recorder_.reset(); // joins the writer, where its completion runs
    session_->stop();
    finishStills();
}

bool TomviCaptureManager::setupSession() {
    devices_ = av::cameraDevices();
    microphones_ = hasMicrophone() ? 1 : 0;
    const std::weak_ptr<std::atomic<bool>> alive = alive_;
    watcher_ =
        std::make_unique<av::CameraWatcher>([this, alive](const std::vector<av::CameraDevice>& devices) {
            const auto live = alive.lock();
            // The watcher is kept even when no camera is found, so one plugged in later is still
            // reported.
            if (live && *live) devicesChanged(devices);
        });
    return !devices_.empty();
}

void TomviCaptureManager::startRunning() {
    waitForStart();
    // The list is empty until setupSession or updateDevices has filled it; the delegate is not
    // told in that case.
    if (devices_.empty()) return;
    // The first back camera wins, otherwise the first in the list. The choice is a copy, so the
    // thread does not depend on devices_, which may be refreshed meanwhile.
    av::CameraDevice chosen = devices_.front();
    for (const auto& d : devices_)
        if (d.position == av::CameraPosition::Back) {
            chosen = d;
            break;
        }
    starting_ = std::thread([this, chosen] {
        std::string why;
        if (session_->start(chosen, format_, &why)) {
            session_->setFocusMode(av::FocusMode::Continuous);
            return;
        }
        fail("The camera could not be started", why);
    });
}

void TomviCaptureManager::stopRunning() {
    waitForStart();
    recording_ = false;
    recorder_.reset(); // abandons the movie
    session_->stop();
    finishStills();
}

// After the session's stop: no picture comes to start another worker.
void TomviCaptureManager::finishStills() {
    std::thread last;
    {
        std::lock_guard lock(stillsMutex_);
        // The handle is taken under the lock but joined outside it: the worker needs stillsMutex_
        // to record its photo, and joining with the lock held would deadlock.
        last.swap(lastStill_);
    }
    if (last.joinable()) last.join();
}

void TomviCaptureManager::waitForStart() const {
    // After one join the thread is no longer joinable, so later calls return at once. It must not
    // run on the starting thread itself, so a delegate told there of a failed start must not call
    // back into methods that wait.
    if (starting_.joinable()) starting_.join();
}

bool TomviCaptureManager::isFrontCamera() const {
    waitForStart();
    const auto device = session_->device();
    return device && device->position == av::CameraPosition::Front;
}

ui::Size TomviCaptureManager::pictureSize() const {
    return {double(format_.width), double(format_.height)};
}

void TomviCaptureManager::fail(const std::string& description, const std::string& reason) {
    TSK_DEBUG_WARN("%s: %s", description.c_str(), reason.c_str());
    // Runs on the caller's thread, which may be the starting thread, the recorder's worker or a
    // photo's worker.
    if (*alive_ && delegate_) delegate_->captureManagerDidFail(*this, description, reason);
}

void TomviCaptureManager::devicesChanged(const std::vector<av::CameraDevice>& devices) {
    (void)devices;
    // Only passes the news on; devices_ changes when updateDevices or toggleCamera reads the list
    // again.
    if (delegate_) delegate_->captureManagerDeviceConfigurationChanged(*this);
}

void TomviCaptureManager::updateDevices() {
    devices_ = av::cameraDevices();
}

bool TomviCaptureManager::toggleCamera() {
    waitForStart();
    devices_ = av::cameraDevices();
    if (devices_.size() < 2) return false;
    const auto current = session_->device();
    // Front and back: the other position, else the next device in the list.
    const bool front = current && current->position == av::CameraPosition::Front;
    // From a front camera this looks for a back one; from anything else, or with no current
    // device, for a front one.
    const av::CameraPosition wanted = front ? av::CameraPosition::Back : av::CameraPosition::Front;
    const av::CameraDevice* next = nullptr;
    for (const auto& d : devices_)
        if (d.position == wanted && !(current && d == *current)) {
            next = &d;
            break;
        }
    // No camera at the wanted position, for example two back cameras: take the first that is not
    // the current one.
    if (!next)
        for (const auto& d : devices_)
            if (!(current && d == *current)) {
                next = &d;
                break;
            }
    if (!next) return false;
    std::string why;
    if (!session_->start(*next, format_, &why)) {
        fail("The camera could not be switched", why);
        return false;
    }
    return true;
}

void TomviCaptureManager::startRecording() {
    waitForStart();
    // A recorder whose recording has ended does not block a new one; it is replaced below.
    if (recorder_ && recording_) return;
    moviePath_ = temporaryFolder_ + "/" + engine::NgnStringUtils::generateUuidString() + ".mp4";
    foundation::ensureDirectory(temporaryFolder_);
    recorder_ = std::make_unique<av::VideoRecorder>();
    const std::weak_ptr<std::atomic<bool>> alive = alive_;
    std::string why;
    recording_ = true; // before the start: a failing camera may end it at once
    const bool started = recorder_->start(
        *session_, moviePath_,
        [this, alive](bool ok, const std::string& error) {
            const auto live = alive.lock();
            if (live && *live) recordingEnded(ok, error);
        },
        &why);
    if (!started) {
        recording_ = false;
        recorder_.reset();
        fail("The recording could not be started", why);
        // A failed start is also reported as finished, with an empty path and without a call to
        // captureManagerRecordingBegan.
        if (delegate_) delegate_->captureManagerRecordingFinished(*this, {});
        return;
    }
    if (delegate_) delegate_->captureManagerRecordingBegan(*this);
}

void TomviCaptureManager::stopRecording() {
    // Only asks for the end; the result comes later through recordingEnded.
    if (recorder_ && recording_) recorder_->stop();
}

// On the writer's worker (or the camera's thread when nothing was recorded).
void TomviCaptureManager::recordingEnded(bool ok, const std::string& error) {
    // recorder_ is left in place here: destroying it joins the worker this runs on, and a thread
    // cannot join itself.
    recording_ = false;
    if (!ok) {
        fail("The recording failed", error.empty() ? "no picture was recorded" : error);
        if (delegate_) delegate_->captureManagerRecordingFinished(*this, {});
        return;
    }
    std::string bytes;
    // The album gets a copy under a new name. If that fails the error is reported, yet the
    // delegate still receives the temporary movie's path; with no album the copy is skipped
    // silently.
    if (!album_.empty()) {
        if (!foundation::readFile(moviePath_, bytes) || saveIntoAlbum(bytes, ".mp4").empty())
            fail("The movie could not be saved", "The photo album cannot be written: " + album_);
    }
    if (delegate_) delegate_->captureManagerRecordingFinished(*this, moviePath_);
}

std::string TomviCaptureManager::saveIntoAlbum(const std::string& bytes, const std::string& extension) {
    if (album_.empty()) return {};
    const std::string path = album_ + "/" + engine::NgnStringUtils::generateUuidString() + extension;
    return foundation::writeFileAtomically(path, bytes) ? path : std::string();
}

void TomviCaptureManager::captureStillImage() {
    waitForStart();
    const std::weak_ptr<std::atomic<bool>> alive = alive_;
    const bool asked = session_->captureStill([this, alive](const av::CameraFrame& frame) {
        const auto live = alive.lock();
        if (!live || !*live) return;
        // The picture is copied here; the JPEG is made and written on a worker, after the photos
        // before it.
        auto rgba = std::make_shared<std::vector<uint8_t>>(frame.toRgba());
        const int width = frame.width, height = frame.height;
        std::lock_guard lock(stillsMutex_);
        // Each worker owns the one before it and joins it first, so photos are saved in the order
        // taken. After shots A, B and C, lastStill_ is C, which waits for B, which waits for A, so
        // joining C waits for all three. Moving lastStill_ out first also matters because
        // assigning to a std::thread that is still joinable calls std::terminate.
        lastStill_ = std::thread([this, rgba, width, height, before = std::move(lastStill_)]() mutable {
            if (before.joinable()) before.join();
            saveStill(*rgba, width, height);
        });
    });
    if (!asked) {
        fail("The photo could not be taken", "The camera is not running");
        if (delegate_) delegate_->captureManagerStillImageCaptured(*this);
    }
}

// On the photo's worker. A photo taken as the manager goes is still kept; only the word of it is not
// said.
void TomviCaptureManager::saveStill(const std::vector<uint8_t>& rgba, int width, int height) {
    std::string saved;
    if (!rgba.empty()) {
        const std::vector<uint8_t> jpeg = ui::Image::fromRgba(width, height, rgba).jpegData(kStillQuality);
        saved = saveIntoAlbum(std::string(jpeg.begin(), jpeg.end()), ".jpg");
    }
    // An empty path covers an empty picture, a missing album and a failed write.
    if (saved.empty()) {
        fail("The photo could not be saved",
             album_.empty() ? "There is no photo album" : "The photo album cannot be written: " + album_);
    } else {
        std::lock_guard lock(stillsMutex_);
        stills_.push_back(saved);
    }
    // Sent after a failure too, so the delegate hears an end for the shot either way.
    if (*alive_ && delegate_) delegate_->captureManagerStillImageCaptured(*this);
}

std::vector<std::string> TomviCaptureManager::savedStills() const {
    // Returns a copy made under the lock, since a worker may be adding a photo at the same moment.
    std::lock_guard lock(stillsMutex_);
    return stills_;
}

bool TomviCaptureManager::supportsFocusPointOfInterest() const {
    waitForStart();
    return session_->supportsFocus();
}

av::FocusMode TomviCaptureManager::focusMode() const {
    waitForStart();
    return session_->focusMode();
}

void TomviCaptureManager::autoFocusAtPoint(ui::Point pointOfInterest) {
    // A camera without focus control is passed over silently; only a refusal by one that supports
    // it is reported.
    if (!supportsFocusPointOfInterest()) return;
    pointOfInterest_ = pointOfInterest;
    if (!session_->setFocusMode(av::FocusMode::Auto))
        fail("The camera could not focus", "The device refused its focus controls");
}

void TomviCaptureManager::continuousFocusAtPoint(ui::Point pointOfInterest) {
    if (!supportsFocusPointOfInterest()) return;
    pointOfInterest_ = pointOfInterest;
    if (!session_->setFocusMode(av::FocusMode::Continuous))
        fail("The camera could not focus", "The device refused its focus controls");
}

} // namespace zavrel::screens::chat
