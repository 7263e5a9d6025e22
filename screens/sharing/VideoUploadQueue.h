// File names of the videos waiting to be uploaded, oldest first out.
#pragma once

#include <string>
#include <vector>

namespace zavrel::sharing {

class VideoUploadQueue {
public:
    void pushItem(const std::string& name) { names_.insert(names_.begin(), name); }
    // The oldest name, or empty when none waits.
    std::string popItem();
    bool isExist(const std::string& name) const;
    void removeObject(const std::string& name);
    int getCount() const { return int(names_.size()); }
    // 0 is the newest.
    const std::string& objectAtIndex(int index) const { return names_.at(size_t(index)); }

private:
    std::vector<std::string> names_;
};

} // namespace zavrel::sharing
