/*
 * Renders pages by index and keeps the results in a map shared by callers and one worker thread.
 * One mutex guards the state but is released while a page is drawn, so the renderer or size may
 * change meanwhile. Each render therefore notes the generation at its start and is stored only if
 * that number still holds.
 */
#include "screens/call/FolvetCache.h"

#include <algorithm>

namespace zavrel::call {

// The worker is the last member declared, so the mutex, queue and flags it uses exist before it
// starts.
FolvetCache::FolvetCache(ui::Size pageSize) : pageSize_(pageSize), worker_([this] { work(); }) {}

FolvetCache::~FolvetCache() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the worker can't miss it between testing its condition and going
        // to sleep.
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void FolvetCache::setRenderer(Renderer renderer) {
    std::lock_guard lock(mutex_);
    renderer_ = std::move(renderer);
    pageCache_.clear();
    queue_.clear();
    ++generation_;
}

ui::Size FolvetCache::pageSize() const {
    std::lock_guard lock(mutex_);
    return pageSize_;
}

void FolvetCache::setPageSize(ui::Size size) {
    std::lock_guard lock(mutex_);
    pageSize_ = size;
    pageCache_.clear();
    queue_.clear();
    ++generation_;
}

ui::Image FolvetCache::imageForPageIndex(unsigned index) {
    Renderer renderer;
    ui::Size size;
    {
        std::lock_guard lock(mutex_);
        renderer = renderer_;
        size = pageSize_;
    }
    return renderer ? renderer(index, size) : ui::Image();
}

ui::Image FolvetCache::cachedImageForPageIndex(unsigned index) {
    unsigned generation;
    {
        std::lock_guard lock(mutex_);
        auto it = pageCache_.find(index);
        if (it != pageCache_.end()) return it->second;
        generation = generation_;
    }
    // Rendering holds no lock.
    ui::Image image = imageForPageIndex(index);
    std::lock_guard lock(mutex_);
    // If setPageSize() raises the generation from 3 to 4 during the render, the caller still gets
    // the image but it isn't stored. A null image isn't stored either, so the next request tries
    // again.
    if (generation == generation_ && !image.isNull()) pageCache_[index] = image;
    return image;
}

void FolvetCache::precacheImageForPageIndex(unsigned index) {
    {
        std::lock_guard lock(mutex_);
        if (pageCache_.count(index) || std::find(queue_.begin(), queue_.end(), index) != queue_.end()) return;
        // With 1, 2, 3, 4 waiting, a request for 5 leaves 2, 3, 4, 5.
        if (queue_.size() >= kQueueLimit) queue_.pop_front();
        queue_.push_back(index);
    }
    wake_.notify_one();
}

void FolvetCache::minimizeToPageIndex(unsigned index, unsigned radius) {
    std::lock_guard lock(mutex_);
    for (auto it = pageCache_.begin(); it != pageCache_.end();) {
        // Subtracts the smaller from the larger because unsigned values would wrap: around page 5
        // with radius 2, pages 3 to 7 stay.
        const unsigned distance = it->first > index ? it->first - index : index - it->first;
        it = distance > radius ? pageCache_.erase(it) : std::next(it);
    }
}

void FolvetCache::flush() {
    std::lock_guard lock(mutex_);
    pageCache_.clear();
    queue_.clear();
    ++generation_;
}

bool FolvetCache::isCached(unsigned index) const {
    std::lock_guard lock(mutex_);
    return pageCache_.count(index) > 0;
}

size_t FolvetCache::cachedCount() const {
    std::lock_guard lock(mutex_);
    return pageCache_.size();
}

void FolvetCache::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void FolvetCache::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const unsigned index = queue_.front();
        queue_.pop_front();
        // The page may have been cached by a caller while it waited in the queue.
        if (pageCache_.count(index)) {
            if (queue_.empty()) idle_.notify_all();
            continue;
        }
        // Raised before the lock is released, so waitIdle() doesn't take an empty queue for a
        // finished render.
        busy_ = true;
        const Renderer renderer = renderer_;
        const ui::Size size = pageSize_;
        const unsigned generation = generation_;
        lock.unlock();
        ui::Image image = renderer ? renderer(index, size) : ui::Image();
        lock.lock();
        if (generation == generation_ && !image.isNull()) pageCache_[index] = image;
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

} // namespace zavrel::call
