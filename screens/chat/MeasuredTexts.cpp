/*
 * Wraps a text measure in a cache keyed by text and then by width, so a repeated question is
 * answered without measuring again.
 */
#include "screens/chat/MeasuredTexts.h"

namespace zavrel::screens::chat {

MeasuredTexts::MeasuredTexts(MeasureText measure) : measure_(std::move(measure)) {}

ui::Size MeasuredTexts::size(const std::string& text, double maxWidth) {
    auto found = sizes_.find(text);
    // Widths are compared exactly: 200 and 200.5 are measured separately and both kept under the
    // same text.
    if (found != sizes_.end())
        for (const auto& [width, size] : found->second)
            if (width == maxWidth) return size;
    const ui::Size size = measure_(text, maxWidth);
    ++measured_;
    if (found == sizes_.end()) found = sizes_.try_emplace(text).first;
    found->second.emplace_back(maxWidth, size);
    return size;
}

MeasureText MeasuredTexts::measure() {
    return [this](const std::string& text, double maxWidth) { return size(text, maxWidth); };
}

} // namespace zavrel::screens::chat
