/*
 * Loads a recorded video's details in the background and announces them. start marks the record as
 * loading and launches a thread, which gathers the details from the file, stores them together
 * with the Loaded status and posts the notification.
 */
#include "screens/sharing/MVideoInfo.h"

#include <sys/stat.h>

#include <thread>

#include "engine/services/NgnFileUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/sharing/VideoFiles.h"

namespace zavrel::sharing {

std::shared_ptr<MVideoInfo> MVideoInfo::initWithName(const std::string& name) {
    return std::shared_ptr<MVideoInfo>(new MVideoInfo(name));
}

void MVideoInfo::start() {
    {
        std::lock_guard guard(mutex_);
        status_ = Loading;
    }
    // shared_from_this needs a shared owner, which initWithName ensures since the constructor is
    // private.
    std::thread([self = shared_from_this()] { self->getThumbnail(); }).detach();
}

VideoDetails MVideoInfo::getVideoInfomation(const std::string& name) {
    VideoDetails details;
    details._name = name;
    const std::string path = videoPathForName(name, &details.isUploaded);
    details._lastTime = double(engine::NgnFileUtils::getFileLastModified(path).secondsSince1970);
    struct stat st {};
    // A missing file, or one that is not a regular file, counts as 0 bytes.
    const int64_t bytes = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
    details._size = videoSizeText(bytes);
    const av::MovieInfo movie = av::readMovieInfo(path);
    const float length = float(movie.durationSeconds);
    details._duration = videoDurationText(length);
    details._thumb = movie.firstFrame;
    // Takes the last change as the end of recording: changed at 1000 with a length of 60 gives
    // 940.
    details._recordTime = details._lastTime - double(length);
    return details;
}

void MVideoInfo::getThumbnail() {
    // The slow file reading is done before the lock is taken, so readers are not held up.
    VideoDetails details = getVideoInfomation(name_);
    {
        std::lock_guard guard(mutex_);
        details_ = std::move(details);
        status_ = Loaded;
    }
    // Posted after the lock is released, because an observer may take the same non-recursive
    // mutex.
    foundation::NotificationCenter::defaultCenter().postNotificationName(kFinishThumNail, shared_from_this());
}

bool MVideoInfo::takePictureRetry() {
    // Takes no lock itself, as the caller already holds it and locking again would deadlock.
    if (retried_) return false;
    retried_ = true;
    return true;
}

bool MVideoInfo::isUploaded() const {
    std::lock_guard guard(mutex_);
    return details_.isUploaded;
}

double MVideoInfo::lastTime() const {
    std::lock_guard guard(mutex_);
    return details_._lastTime;
}

double MVideoInfo::recordTime() const {
    std::lock_guard guard(mutex_);
    return details_._recordTime;
}

} // namespace zavrel::sharing
