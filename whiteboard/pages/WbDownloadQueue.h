// Pictures that received drawing commands place, fetched one at a time in arrival order. Entries that
// arrive while a download runs are fetched by that run in turn; none is dropped.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "whiteboard/pages/NSPageObj.h"

namespace zavrel::whiteboard {

class WbDownloadQueue {
public:
    // What a download gives: the entry and the body (empty when nothing came back).
    using Place = std::function<void(const DownloadQueue& item, const std::string& body)>;

    void append(DownloadQueue item);
    // Fetches and places entries on the calling thread until the queue is empty. Returns at once
    // when another thread is downloading: that one takes the entries appended meanwhile.
    void downloadImageInThread(const WbFetch& fetch, const Place& place);

    size_t waiting() const;
    bool downLoadInProcess() const;

private:
    mutable std::mutex mutex_; // guards downloadQueue_ and downLoadInProcess_
    std::deque<DownloadQueue> downloadQueue_;
    bool downLoadInProcess_ = false;
};

} // namespace zavrel::whiteboard
