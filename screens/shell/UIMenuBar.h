// A panel of icon buttons with titles that slides up from the bottom of the key window: eight
// buttons to a page in two rows of four, pages side by side with a page indicator.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/ScrollView.h"

namespace ui {
class PageControl;
}

namespace zavrel::screens {

class UIMenuBar;
class UIMenuBarItem;

using UIMenuBarItemPtr = std::shared_ptr<UIMenuBarItem>;

class UIMenuBarDelegate : public virtual ui::Object {
public:
    virtual ~UIMenuBarDelegate() = default;
    virtual void menuBar(UIMenuBar&, int /*didSelectAtIndex*/) {}
};

class UIMenuBar : public ui::View, private ui::ScrollViewDelegate {
public:
    static constexpr int kItemsPerPage = 8;
    static constexpr double kPageControlHeight = 20;

    // The full width of the application frame and half its height.
    UIMenuBar();
    UIMenuBar(const ui::Rect& frame, std::vector<UIMenuBarItemPtr> items);
    ~UIMenuBar() override;

    const std::vector<UIMenuBarItemPtr>& items() const { return items_; }
    void setItems(std::vector<UIMenuBarItemPtr> items);
    // Declared for users; the bar itself never calls it.
    UIMenuBarDelegate* delegate() const { return delegate_; }
    void setDelegate(UIMenuBarDelegate* d) { delegate_ = d; }
    UIMenuBarItem* selectedItem() const { return selectedItem_; }
    void setSelectedItem(UIMenuBarItem* item) { selectedItem_ = item; }
    ui::Color tintColor() const { return tintColor_; }
    // Also the bar's background.
    void setTintColor(const ui::Color& c);

    int pages() const { return pages_; }
    ui::ScrollView* containerView() const { return containerView_.get(); }
    ui::PageControl* pageControl() const { return pageControl_.get(); }
    const std::vector<std::shared_ptr<ui::View>>& containerScrollViews() const {
        return containerScrollViews_;
    }
    ui::Size originalSize() const { return originalSize_; }
    ui::Size halfOriginalSize() const { return halfOriginalSize_; }

    // Slides up into the key window (once), or into the bottom of `in`: a screen under a tab bar gives
    // its own view so that the bar lies above the tabs, not over them. dismiss slides it down and
    // takes it out.
    void show(ui::View* in = nullptr);
    void dismiss();
    // The page indicator changed: scroll to its page.
    void pageTurn();

private:
    void build();
    void resetContainerViewLayout();
    void resetSubViewsLayout();
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    std::vector<UIMenuBarItemPtr> items_;
    ui::Weak<UIMenuBarDelegate> delegate_; // read as null once the delegate is gone
    UIMenuBarItem* selectedItem_ = nullptr;
    ui::Color tintColor_;
    int pages_ = 0;
    std::shared_ptr<ui::ScrollView> containerView_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::vector<std::shared_ptr<ui::View>> containerScrollViews_;
    ui::Size originalSize_;
    ui::Size halfOriginalSize_;
};

} // namespace zavrel::screens
