/*
 * Empties the whiteboard's picture folder one entry at a time, leaving subfolders alone; a missing
 * folder counts as nothing to delete.
 */
#include "whiteboard/pages/WbMediaCache.h"

#include <filesystem>
#include <system_error>

#include "kit/base/tsk_debug.h"
#include "whiteboard/command/FileUtils.h"

namespace zavrel::whiteboard {

int discardCachedImages() {
    namespace fs = std::filesystem;
    const fs::path folder = FileUtils::whiteboardDirectory();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    int removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = folder.string() + "/" + it->path().filename().string();
        std::error_code rec;
        // symlink_status judges a link itself, not its target, so a link to a folder is removed as
        // a link and the folder it points to stays.
        if (fs::is_directory(fs::symlink_status(path, rec))) continue;
        if (fs::remove(path, rec) && !rec)
            ++removed;
        else
            TSK_DEBUG_WARN("can't delete file %s", rec ? rec.message().c_str() : path.c_str());
    }
    if (ec) TSK_DEBUG_WARN("can't delete file %s", ec.message().c_str());
    return removed;
}

} // namespace zavrel::whiteboard
