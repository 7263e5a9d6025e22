/*
 * Page lookup and removal by index from 0, range-checked.
 */
#include "whiteboard/pages/DocumentObj.h"

#include "kit/base/tsk_debug.h"

namespace zavrel::whiteboard {

NSPageObj* DocumentObj::page(int index) {
    if (index < 0 || index >= numberOfPage()) return nullptr;
    return &pageList_[size_t(index)];
}

bool DocumentObj::removeObjectAtIndex(int index) {
    if (index < 0 || index >= numberOfPage()) {
        TSK_DEBUG_WARN("whiteboard page %d of \"%s\" not removed: the document has %d pages", index + 1,
                       documentId.c_str(), numberOfPage());
        return false;
    }
    // Later pages shift down: removing index 1 turns page 3 into page 2 and invalidates pointers
    // page() gave for them.
    pageList_.erase(pageList_.begin() + index);
    return true;
}

} // namespace zavrel::whiteboard
