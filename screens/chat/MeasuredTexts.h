// Bubble texts measured once each: every history event reloads the chat's table, which asks every
// row's height again, and laying out the same texts again each time held the window.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "screens/chat/BubbleLayout.h"

namespace zavrel::screens::chat {

class MeasuredTexts {
public:
    explicit MeasuredTexts(MeasureText measure);

    // The size of `text` within maxWidth: measured the first time, then read back.
    ui::Size size(const std::string& text, double maxWidth);
    // This cache as a measure for layoutBubble; valid while the cache lives.
    MeasureText measure();
    // How many times a text was measured, not read back.
    size_t measured() const { return measured_; }
    // Forgets every size (the texts of a list read again).
    void clear() { sizes_.clear(); }

private:
    MeasureText measure_;
    // By text, each width it was measured in (a row asks one to three).
    std::unordered_map<std::string, std::vector<std::pair<double, ui::Size>>> sizes_;
    size_t measured_ = 0;
};

} // namespace zavrel::screens::chat
