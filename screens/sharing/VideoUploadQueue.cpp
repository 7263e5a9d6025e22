/*
 * Works on a vector whose front is the newest name: popping takes the back, and removing a name
 * erases its newest occurrence, or nothing when it is absent.
 */
#include "screens/sharing/VideoUploadQueue.h"

#include <algorithm>

namespace zavrel::sharing {

std::string VideoUploadQueue::popItem() {
    if (names_.empty()) return {};
    std::string oldest = names_.back();
    names_.pop_back();
    return oldest;
}

bool VideoUploadQueue::isExist(const std::string& name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void VideoUploadQueue::removeObject(const std::string& name) {
    const auto at = std::find(names_.begin(), names_.end(), name);
    if (at != names_.end()) names_.erase(at);
}

} // namespace zavrel::sharing
