// The whiteboard screen's one wheel picker: which list it shows (line widths, text sizes or fonts),
// its rows' titles and what choosing a row does. Pure.
#pragma once

#include <string>

namespace zavrel::whiteboard {

enum class WbPickerList { LineWidths, TextSizes, Fonts };

// Line widths while the text panel is hidden; with it shown, fonts for picker type 2, else sizes.
WbPickerList pickerList(bool textPanelShown, int pickerType);
int pickerRowCount(WbPickerList list);
// "2" to "20"; "10" to "28"; the font names. Empty for a row outside the list.
std::string pickerRowTitle(WbPickerList list, int row);

struct WbPickerChoice {
    enum class Kind { None, LineWidth, PendingEditWidth, FontTitle, SizeTitle } kind = Kind::None;
    int width = 0;     // LineWidth, PendingEditWidth
    std::string title; // FontTitle (button 301), SizeTitle (button 302)
    bool operator==(const WbPickerChoice&) const = default;
};
// What choosing the row does; paint mode 12 (an object being edited) only keeps a pending width.
WbPickerChoice pickerChoice(WbPickerList list, int row, int paintMode);

} // namespace zavrel::whiteboard
