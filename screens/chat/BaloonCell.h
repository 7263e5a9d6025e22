// A chat message's row: applies a bubble layout (frames and texts) to views, and nothing more.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "screens/chat/BubbleLayout.h"

namespace zavrel::screens::chat {

// Text sizes in the bubble's font.
MeasureText bubbleTextMeasure();

class BaloonCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BaloonCellIdentifier";

    BaloonCell();
    // Rebuilds the row's views from the layout; the avatar is the sender's picture.
    void apply(const BubbleLayout& layout, double width, const ui::Image& avatar);
    const BubbleLayout& layout() const { return layout_; }

private:
    BubbleLayout layout_;
    std::vector<std::shared_ptr<ui::View>> parts_;
};

} // namespace zavrel::screens::chat
