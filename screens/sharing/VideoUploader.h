// Sends one video to the video server: every part of the file in flight together on one libcurl multi
// handle on a worker thread, each part's bytes streamed from the file (never the whole movie in
// memory). Progress and the one result of the video are posted to the main thread. The video is done
// when every part has answered: 200 when all answered 200, else the first other status, 0 when a part
// got no response at all (refused, broken, or silent for longer than the silence limit). A cancel
// stops every part of the current video and nothing is reported for it any more.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "screens/sharing/VideoUploadRequest.h"

namespace zavrel::sharing {

class VideoUploader {
public:
    // Main thread: percent of the whole video's bodies sent so far, growing; then the result once.
    using PercentHandler = std::function<void(float percent)>;
    using ResultHandler = std::function<void(int status)>;

    VideoUploader() = default;
    ~VideoUploader(); // cancels and joins
    VideoUploader(const VideoUploader&) = delete;
    VideoUploader& operator=(const VideoUploader&) = delete;

    // Main thread. Starts sending the file with the values (their count is set from the file's
    // size); false, with nothing started, when the file cannot be read or a video is still going.
    bool start(const std::string& filePath, VideoUploadValues values, PercentHandler onPercent,
               ResultHandler onResult);
    // Main thread. Stops every part of the current video; no further reports. Nothing when idle.
    void cancel();
    bool busy() const;
    // Seconds without a byte either way after which a part counts as failed (default 60).
    void setSilenceLimit(long seconds) { silenceLimit_ = seconds; }

private:
    struct Transfer;
    void joinFinished();
    static void run(std::shared_ptr<Transfer> transfer);

    long silenceLimit_ = 60;
    mutable std::mutex mutex_; // guards transfer_ and worker_ (main thread only in practice)
    std::shared_ptr<Transfer> transfer_;
    std::thread worker_;
};

} // namespace zavrel::sharing
