// A chat message's row: applies a bubble layout (frames and texts) to views, and nothing more.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "screens/chat/BubbleLayout.h"
#include "screens/chat/EmoticonText.h"

namespace zavrel::screens::chat {

class MediaBubble;

// Text sizes in the bubble's font.
MeasureText bubbleTextMeasure();

class BaloonCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BaloonCellIdentifier";

    BaloonCell();
    // Rebuilds the row's views from the layout; the avatar is the sender's picture. A text with
    // emoticon codes comes with its emoticon layout, drawn in the text's place with the table's pictures.
    void apply(const BubbleLayout& layout, double width, const ui::Image& avatar,
               const EmoticonTextLayout* emoticons = nullptr, const EmoticonTable* table = nullptr);
    const BubbleLayout& layout() const { return layout_; }
    // The emoticon view (null without emoticons).
    ui::View* emoticonView() const { return emoticonView_.get(); }
    // The media part of a media message's row, made the first time it is asked for.
    MediaBubble& media();
    MediaBubble* mediaBubble() const { return media_.get(); }

private:
    BubbleLayout layout_;
    std::shared_ptr<ui::View> emoticonView_;
    std::vector<std::shared_ptr<ui::View>> parts_;
    std::shared_ptr<MediaBubble> media_;
};

} // namespace zavrel::screens::chat
