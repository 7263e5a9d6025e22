/*
 * Serves queued pictures one by one on whichever thread calls downloadImageInThread() first, while
 * append() may come from others. The mutex covers only the queue and the running flag; fetch and
 * place run without it, so a slow download does not hold up append(), and place may itself append
 * an entry.
 */
#include "whiteboard/pages/WbDownloadQueue.h"

#include "kit/base/tsk_debug.h"

namespace zavrel::whiteboard {

void WbDownloadQueue::append(DownloadQueue item) {
    std::lock_guard lock(mutex_);
    downloadQueue_.push_back(std::move(item));
}

void WbDownloadQueue::downloadImageInThread(const WbFetch& fetch, const Place& place) {
    {
        std::lock_guard lock(mutex_);
        if (downLoadInProcess_) return;
        downLoadInProcess_ = true;
    }
    for (;;) {
        DownloadQueue item;
        {
            // The emptiness check and the end of the run under one lock: an entry appended after it
            // finds no download running and starts one.
            std::lock_guard lock(mutex_);
            if (downloadQueue_.empty()) {
                downLoadInProcess_ = false;
                return;
            }
            item = std::move(downloadQueue_.front());
            downloadQueue_.pop_front();
        }
        TSK_DEBUG_INFO("downloadImageInThread urlRequest %s", item.imageLink.c_str());
        std::string body;
        // A failed fetch may leave part of a body behind; clearing it lets place tell failure by
        // the empty text. The entry has already left the queue, so it is not tried again.
        if (!fetch || !fetch(item.imageLink, body)) body.clear();
        TSK_DEBUG_INFO("downloadImageInThread document = %s, page = %d", item.documentId.c_str(),
                       item.pageIndex);
        if (place) place(item, body);
    }
}

size_t WbDownloadQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return downloadQueue_.size();
}

bool WbDownloadQueue::downLoadInProcess() const {
    std::lock_guard lock(mutex_);
    return downLoadInProcess_;
}

} // namespace zavrel::whiteboard
