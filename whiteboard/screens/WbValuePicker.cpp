/*
 * Maps the state of the screen to one of three lists, and a row of that list to its title and its
 * effect. Callers pick the list first and pass it to the row functions, which check the row
 * against the same count.
 */
#include "whiteboard/screens/WbValuePicker.h"

#include <array>

namespace zavrel::whiteboard {

namespace {
constexpr std::array<const char*, 6> kFonts = {"Arial",  "American", "Avenir",
                                               "Bangla", "Basker",   "Helvetica"};
// Shared by the line widths and the text sizes, so both lists have ten rows.
constexpr int kWidths = 10;
} // namespace

WbPickerList pickerList(bool textPanelShown, int pickerType) {
    if (!textPanelShown) return WbPickerList::LineWidths;
    return pickerType == 2 ? WbPickerList::Fonts : WbPickerList::TextSizes;
}

int pickerRowCount(WbPickerList list) {
    return list == WbPickerList::Fonts ? int(kFonts.size()) : kWidths;
}

std::string pickerRowTitle(WbPickerList list, int row) {
    if (row < 0 || row >= pickerRowCount(list)) return {};
    switch (list) {
    case WbPickerList::LineWidths:
        return std::to_string(2 * row + 2);
    case WbPickerList::TextSizes:
        return std::to_string(2 * row + 2 + 8);
    case WbPickerList::Fonts:
        return kFonts[size_t(row)];
    }
    return {};
}

WbPickerChoice pickerChoice(WbPickerList list, int row, int paintMode) {
    WbPickerChoice c;
    // A row outside the list returns the default choice, whose kind is None, so the caller changes
    // nothing.
    if (row < 0 || row >= pickerRowCount(list)) return c;
    switch (list) {
    case WbPickerList::Fonts:
        c.kind = WbPickerChoice::Kind::FontTitle;
        c.title = kFonts[size_t(row)];
        break;
    case WbPickerList::TextSizes:
        c.kind = WbPickerChoice::Kind::SizeTitle;
        c.title = std::to_string(2 * row + 10) + "pt";
        break;
    case WbPickerList::LineWidths:
        c.kind = paintMode == 12 ? WbPickerChoice::Kind::PendingEditWidth : WbPickerChoice::Kind::LineWidth;
        // The same formula as the row's title: row 0 gives 2 and row 9 gives 20.
        c.width = 2 * row + 2;
        break;
    }
    return c;
}

} // namespace zavrel::whiteboard
