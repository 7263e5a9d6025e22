#include "screens/contacts/BuddyListLayout.h"

namespace zavrel::contacts {
namespace {

double searchBarY(const BuddyListLayoutInput& in) {
    return in.picker ? 21 : 1;
}

// The bar's rectangles are given for a wider bar and moved left into the toolbar; a wide bar moves
// right again past Back when Done shares the toolbar.
ui::Rect placeSearchBar(const BuddyListLayoutInput& in, ui::Rect r) {
    r.origin.x -= in.picker ? 230 : 170;
    if (r.size.width > 200 && in.hasDoneButton) r.origin.x += 65;
    return r;
}

} // namespace

BuddyListFrames buddyListFrames(const BuddyListLayoutInput& in) {
    BuddyListFrames f;
    const double width = in.view.width;
    const double toolbarHeight = in.picker ? kPickerToolbarHeight : kTabToolbarHeight;
    f.toolbar = {0, 0, width, toolbarHeight};
    // The path bar and the tables start under the bubble field in a picker, under the toolbar otherwise.
    double top = kTabToolbarHeight;
    if (in.picker) {
        f.bubbleField = {0, kPickerToolbarHeight, width, in.bubbleFieldHeight};
        top = kPickerToolbarHeight + in.bubbleFieldHeight;
    }
    f.pathBar = {0, top, width, kPathBarHeight};
    const double tablesTop = in.pathBarShown ? top + kPathBarHeight : top;
    f.tables = {0, tablesTop, width, in.view.height - tablesTop};
    f.groupNameLabel = {40, 0, width / 2, kPathBarHeight};
    f.groupPath = {0, 0, 150, kPathBarHeight};
    // Three titles in the layer's font need 180 points in the tab (the phone's fit 120).
    f.segmentedControl = in.picker ? ui::Rect{60, 29, 100, 30} : ui::Rect{2, 8, 180, 30};
    f.searchButton = {280, 8, 30, 30};
    // The list by group opens beside the search button; the own number keeps the rest.
    f.listByGroupButton = {245, 8, 30, 30};
    f.userIdLabel = {5, 1, 235, 43};
    f.footerLabel = {0, 0, 120, 43};
    return f;
}

ui::Rect searchBarFrame(const BuddyListLayoutInput& in, bool editing) {
    if (!editing) return placeSearchBar(in, {440, searchBarY(in), 40, 43});
    return placeSearchBar(in, {170, searchBarY(in), in.contactType == 1 ? 320.0 : 300.0, 43});
}

ui::Rect searchBarFrameAfterTap(const BuddyListLayoutInput& in) {
    return placeSearchBar(in, {170, searchBarY(in), 300, 43});
}

double fixedItemWidth(const BuddyListLayoutInput& in, bool searching) {
    return searching ? 10 : in.view.width - 110;
}

ui::Rect searchListFrame(double contentHeight) {
    return {0, 0, 320, contentHeight};
}

} // namespace zavrel::contacts
