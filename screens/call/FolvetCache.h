// The page-curl view's rendered pages, by index, for one page size. Pages are rendered on demand
// on the calling thread, or ahead of need by one background worker fed through a short queue (the
// oldest request gives way to a new one; a request for a page already cached or queued is dropped).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace zavrel::call {

class FolvetCache {
public:
    // Draws page `index` as large as fits in `size` points; called on the main thread and on the
    // worker, so it must be safe from both.
    using Renderer = std::function<ui::Image(unsigned index, ui::Size size)>;
    static constexpr size_t kQueueLimit = 4;

    explicit FolvetCache(ui::Size pageSize);
    ~FolvetCache(); // waits for the page being rendered, drops the rest
    FolvetCache(const FolvetCache&) = delete;
    FolvetCache& operator=(const FolvetCache&) = delete;

    void setRenderer(Renderer renderer);
    ui::Size pageSize() const;
    // Stores the size and flushes.
    void setPageSize(ui::Size size);
    // The page from the cache, rendered and stored on a miss.
    ui::Image cachedImageForPageIndex(unsigned index);
    // Rendered without storing.
    ui::Image imageForPageIndex(unsigned index);
    // Queued for the worker.
    void precacheImageForPageIndex(unsigned index);
    // Drops every page farther than `radius` from the index.
    void minimizeToPageIndex(unsigned index, unsigned radius);
    void flush();
    bool isCached(unsigned index) const;
    size_t cachedCount() const;
    // Waits until the worker has nothing queued or in hand (tests).
    void waitIdle();

private:
    void work();

    mutable std::mutex mutex_; // guards everything below but the thread itself
    std::condition_variable wake_, idle_;
    ui::Size pageSize_;
    Renderer renderer_;
    std::map<unsigned, ui::Image> pageCache_;
    std::deque<unsigned> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    unsigned generation_ = 0; // bumped by every flush: a render of an older size is not stored
    std::thread worker_;
};

} // namespace zavrel::call
