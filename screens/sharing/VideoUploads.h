// The upload list with the utility that sends its videos, handed from one Videos page to the next: a
// video being sent or waiting in the queue when the page goes, by any road (Back, Escape, a tab), goes
// on without it. Uploaded, its file moves to "uploaded/" and the page opened again shows it so; failed,
// the warning shows over whatever screen is in front. A page opened while nothing is left to send gets
// a fresh list. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "screens/sharing/UploadTableViewController.h"
#include "screens/sharing/VideoManagerUtil.h"

namespace zavrel::sharing {

class VideoUploads {
public:
    // The list the last page left while it still had work, else a new one.
    static std::shared_ptr<VideoUploads> attach();
    // The page that attached goes: its table, video delegate and alerts go with it; what is left to
    // send stays here until it is done, or the application ends.
    static void detach(const std::shared_ptr<VideoUploads>& uploads, const VideoDelegate* page);

    VideoUploads();
    ~VideoUploads();
    VideoUploads(const VideoUploads&) = delete;
    VideoUploads& operator=(const VideoUploads&) = delete;

    // Something is being sent, or waits for its turn.
    bool busy() const { return list.uploading() || list.queue().getCount() > 0; }
    // The page in front: it shows the list, rebuilds its lists after an upload and presents alerts.
    // Without one, alerts show over the window as it is.
    void setPage(VideoDelegate* page, VideoManagerUtil::AlertPresenter alerts, std::function<void()> reload);

    VideoManagerUtil utils; // before the list: the list uses it until its own end
    UploadTableViewController list;

private:
    const VideoDelegate* page_ = nullptr;
};

} // namespace zavrel::sharing
