#include "platform/addressbook/UnreadableContactFiles.h"

#include <mutex>
#include <set>

#include "kit/base/tsk_debug.h"

namespace zavrel::addressbook {
namespace {

struct Told {
    std::mutex mutex; // guards teller and files
    UnreadableContactFileTeller teller;
    std::set<std::string> files;
};

// Left allocated: a watcher thread may still report while statics go at exit.
Told& told() {
    static Told* t = new Told;
    return *t;
}

} // namespace

void setUnreadableContactFileTeller(UnreadableContactFileTeller teller) {
    std::lock_guard lock(told().mutex);
    told().teller = std::move(teller);
}

bool reportUnreadableContactFile(const std::string& file, const std::string& reason) {
    TSK_DEBUG_WARN("Cannot read the contact file %s: %s", file.c_str(), reason.c_str());
    UnreadableContactFileTeller teller;
    {
        std::lock_guard lock(told().mutex);
        if (!told().teller || !told().files.insert(file).second) return false;
        teller = told().teller;
    }
    teller(file, reason);
    return true;
}

} // namespace zavrel::addressbook
