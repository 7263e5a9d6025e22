// Frames of the buddy list screen, in points, for its two modes: the contacts tab (a 45-point toolbar
// with the user's id and a search button) and the picker (a 65-point toolbar with Back and maybe
// Done, and the bubble field under it). The controller applies them.
#pragma once

#include "platform/ui/Geometry.h"

namespace zavrel::contacts {

struct BuddyListLayoutInput {
    ui::Size view{320, 568};
    bool picker = false;
    bool hasDoneButton = false;    // picker multi-select with Done
    double bubbleFieldHeight = 45; // the bubble field grows with its lines
    bool pathBarShown = false;
    int contactType = 1; // 0 all, 1 service, 2 favourites
};

struct BuddyListFrames {
    ui::Rect toolbar, bubbleField, pathBar, tables, groupNameLabel, groupPath, segmentedControl;
    ui::Rect searchButton, listByGroupButton, userIdLabel, footerLabel;
};

inline constexpr double kTabToolbarHeight = 45, kPickerToolbarHeight = 65, kPathBarHeight = 45;

BuddyListFrames buddyListFrames(const BuddyListLayoutInput& in);

// The search bar: tucked away at the right while idle, across the bar while editing.
ui::Rect searchBarFrame(const BuddyListLayoutInput& in, bool editing);
// After a tap on a table during a search with text: the bar stays, 300 wide.
ui::Rect searchBarFrameAfterTap(const BuddyListLayoutInput& in);
// The fixed space that pushes Done to the right: narrow while the search bar is edited.
double fixedItemWidth(const BuddyListLayoutInput& in, bool searching);
// The contact grid panel once shown: the width of the screen, as high as the table's content.
ui::Rect searchListFrame(double contentHeight);

} // namespace zavrel::contacts
