// One icon button of the icon menu bar: a square touch area with the picture above the title. A
// tap runs the item's own action.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Image.h"

namespace ui {
class Control;
class ImageView;
class Label;
} // namespace ui

namespace zavrel::screens {

class UIMenuBarItem {
public:
    using Action = std::function<void()>;

    UIMenuBarItem(const std::string& title, Action action, const ui::Image& image);
    ~UIMenuBarItem();
    UIMenuBarItem(const UIMenuBarItem&) = delete;
    UIMenuBarItem& operator=(const UIMenuBarItem&) = delete;

    std::string title() const { return title_; }
    void setTitle(const std::string& title);
    ui::Image image() const { return image_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    double alpha() const { return alpha_; }
    void setAlpha(double a) { alpha_ = a; }

    // Side of the square: (screen width - 40) / 3.
    double sizeValue() const { return sizeValue_; }
    ui::Control* containView() const { return containView_.get(); }
    std::shared_ptr<ui::Control> containViewPtr() const { return containView_; }
    ui::ImageView* imageView() const { return imageView_.get(); }
    ui::Label* titleLabel() const { return titleLabel_.get(); }

    void addHighlight();
    void removeHighlight();

private:
    void layout();

    std::string title_;
    ui::Image image_;
    Action action_;
    bool enabled_ = true;
    double alpha_ = 1;
    double sizeValue_;
    std::shared_ptr<ui::Control> containView_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Label> titleLabel_;
};

} // namespace zavrel::screens
