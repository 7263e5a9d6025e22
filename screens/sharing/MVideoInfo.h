// One recorded video as the screens show it. Its details (length, size, first picture, times) are
// loaded on a thread of its own and published whole under the record's lock, then "FinishThumNail"
// is posted with the record on that thread; readers take the lock (lock()) while they test status and
// read the details.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/av/MovieInfo.h"
#include "platform/foundation/Object.h"

namespace zavrel::sharing {

inline constexpr char kFinishThumNail[] = "FinishThumNail";

struct VideoDetails {
    std::string _name;
    std::string _duration = "0:00";
    std::string _size = "0.000";
    av::RgbaPicture _thumb;
    double _lastTime = 0;
    double _recordTime = 0;
    bool isUploaded = false;
};

class MVideoInfo : public foundation::Object, public std::enable_shared_from_this<MVideoInfo> {
public:
    enum Status { NotLoaded = 0, Loading = 1, Loaded = 3 };

    static std::shared_ptr<MVideoInfo> initWithName(const std::string& name);

    // Status 1 and a loader thread (detached; it keeps the record alive until it has posted).
    void start();
    // The details of the file of that name, read now on the calling thread.
    static VideoDetails getVideoInfomation(const std::string& name);

    // Guards status, the details and the retry count.
    std::mutex& lock() const { return mutex_; }
    // Under lock().
    int status() const { return status_; }
    const VideoDetails& details() const { return details_; }
    // A record loaded without a picture may be started again once per rebuild of the lists: the
    // screens call this under lock() before starting it again, and it says whether they may.
    bool takePictureRetry();
    void setStatusForRetry() { status_ = NotLoaded; }

    std::string name() const { return name_; }
    // The uploaded mark and the times, taken under the lock.
    bool isUploaded() const;
    double lastTime() const;
    double recordTime() const;

private:
    explicit MVideoInfo(std::string name) : name_(std::move(name)) { details_._name = name_; }
    void getThumbnail();

    const std::string name_;
    mutable std::mutex mutex_; // guards status_, details_ and retried_
    int status_ = NotLoaded;
    VideoDetails details_;
    bool retried_ = false;
};

} // namespace zavrel::sharing
