// One row of the fan-out stack menu: an icon as high as the row and a bold white title beside it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {
class ImageView;
class Label;
} // namespace ui

namespace zavrel::screens {

class StackMenuItem : public ui::View {
public:
    // alignment: 0 left (icon first), 2 right (title first), as the phone's text alignments.
    StackMenuItem(const ui::Rect& frame, const std::string& title, const ui::Image& image, int alignment);
    ~StackMenuItem() override;

    ui::ImageView* stackIimageView() const { return stackIimageView_.get(); }
    // Callers may restyle the title (its colour, say).
    ui::Label* stackTitleLabel() const { return stackTitleLabel_.get(); }
    bool highlight() const { return highlightView_ != nullptr; }
    void setHighlight(bool on);
    ui::View* highlightView() const { return highlightView_.get(); }

private:
    std::shared_ptr<ui::ImageView> stackIimageView_;
    std::shared_ptr<ui::Label> stackTitleLabel_;
    std::shared_ptr<ui::View> highlightView_;
};

} // namespace zavrel::screens
