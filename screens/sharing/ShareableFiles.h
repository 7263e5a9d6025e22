// The shareable-files panel's models: which names a search text keeps (containment ignoring case and
// diacritics, so "resume" finds "résumé.ppt"), which names may be deleted from the documents folder,
// and where the panel and its list lie.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace zavrel::sharing {

// Whether `name` contains `text`, both compared after Unicode decomposition without their combining
// marks and with case folded ("SELF contains[cd] %@"). An empty text is contained in nothing, as the
// predicate has it.
bool containsIgnoringCaseAndDiacritics(const std::string& name, const std::string& text);
// The names that contain the text, in their order.
std::vector<std::string> filterNames(const std::vector<std::string>& names, const std::string& text);

// A name the panel may delete from the documents folder: one plain file name, not empty, without "/",
// not "." or "..", without a NUL.
bool isDeletableFileName(const std::string& name);

struct PulldownFrames {
    ui::Rect panel;    // in the covered view
    ui::Rect titleBar; // in the panel
    ui::Rect list;     // in the panel, below the title bar
};
// The panel as wide as the covered view, as high as the handle and the list ask but never past the
// view's bottom; open it hangs from topMargin, closed it lies just above the top. The title bar tops
// the list inside the panel (it stays put while the rows scroll and reload).
PulldownFrames pulldownFrames(const ui::Rect& masterBounds, double topMargin, double handleHeight,
                              double tableHeight, double titleBarHeight, bool open);

} // namespace zavrel::sharing
