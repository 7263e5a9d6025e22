/*
 * Maps between positions in the entered path and pop-over rows, which run in the opposite
 * direction.
 */
#include "screens/contacts/GroupPath.h"

namespace zavrel::contacts {

std::vector<std::string> groupPathPopoverRows(const std::vector<TreeViewItem>& path) {
    std::vector<std::string> rows;
    // Skips the level shown: with three levels, i is 2 and then 1, reading path[1] and path[0].
    for (size_t i = path.size(); i-- > 1;) {
        const auto& item = path[i - 1];
        rows.push_back(!item.groupName.empty() || !item.group ? item.groupName : item.group->groupName());
    }
    return rows;
}

std::optional<size_t> groupPathTarget(size_t pathSize, size_t row) {
    if (pathSize < 2 || row + 2 > pathSize) return std::nullopt;
    // With four levels, row 0 gives index 2 and row 2 gives the root.
    return pathSize - row - 2;
}

std::optional<size_t> groupPathBackOne(size_t pathSize) {
    if (pathSize < 2) return std::nullopt;
    return pathSize - 2;
}

} // namespace zavrel::contacts
