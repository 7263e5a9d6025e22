/*
 * Matches typed text against file names, checks names before a deletion and works out the
 * pull-down panel's rectangles. Nothing is kept between calls. Both sides of a match go through
 * the same folding, then a plain substring search decides.
 */
#include "screens/sharing/ShareableFiles.h"

#include <QString>
#include <algorithm>

namespace zavrel::sharing {

namespace {

// Decomposed, without combining marks, case folded.
QString folded(const std::string& text) {
    // Form KD turns "é" into "e" plus a combining accent, which the loop drops; it also splits
    // ligatures, so "fi" typed as two letters finds the single character.
    const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (!c.isMark()) out.append(c);
    return out.toCaseFolded();
}

} // namespace

bool containsIgnoringCaseAndDiacritics(const std::string& name, const std::string& text) {
    if (text.empty()) return false;
    const QString needle = folded(text);
    // Text made only of combining marks folds to nothing, and QString finds an empty needle in
    // every name.
    if (needle.isEmpty()) return false;
    return folded(name).contains(needle);
}

std::vector<std::string> filterNames(const std::vector<std::string>& names, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& name : names)
        if (containsIgnoringCaseAndDiacritics(name, text)) out.push_back(name);
    return out;
}

bool isDeletableFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

PulldownFrames pulldownFrames(const ui::Rect& masterBounds, double topMargin, double handleHeight,
                              double tableHeight, double titleBarHeight, bool open) {
    const double width = masterBounds.width();
    // The list may not pass the view's bottom (required), and is as high as the panel (required);
    // the panel's own height (handle and list) gives way to both.
    const double height = std::max(0.0, std::min({masterBounds.height(), masterBounds.height() - topMargin,
                                                  handleHeight + tableHeight}));
    PulldownFrames f;
    // Bounds 320 by 480, margin 44, handle 30 and table 500 give height min(480, 436, 530) = 436:
    // open the panel spans 44 to 480, closed it starts at -480 and ends at -44.
    f.panel = ui::Rect(0, open ? topMargin : -(height + topMargin), width, height);
    // Capped so that the list's height never goes negative in a very low panel.
    const double bar = std::min(titleBarHeight, height);
    f.titleBar = ui::Rect(0, 0, width, bar);
    f.list = ui::Rect(0, bar, width, height - bar);
    return f;
}

} // namespace zavrel::sharing
