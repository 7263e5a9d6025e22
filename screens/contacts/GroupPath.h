// The path of company groups the user has entered (the root first, the level shown last): where a tap
// on the back chevron goes and what the held chevron's pop-over offers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/contacts/ContactTree.h"

namespace zavrel::contacts {

// The levels above the one shown, nearest first: the item's name, or its company group's when empty.
std::vector<std::string> groupPathPopoverRows(const std::vector<TreeViewItem>& path);
// The path index a pop-over row stands for (row 0 is the parent), or none.
std::optional<size_t> groupPathTarget(size_t pathSize, size_t row);
// One level up, or none at the root.
std::optional<size_t> groupPathBackOne(size_t pathSize);

} // namespace zavrel::contacts
