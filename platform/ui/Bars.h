// Bar items and the bars that show them: navigation bar, toolbar and tab bar.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class Button;

enum class BarButtonSystemItem {
    Done,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo
};
enum class BarButtonItemStyle { Plain, Bordered, Done };

class BarButtonItem {
public:
    using Action = std::function<void()>;
    BarButtonItem(const std::string& title, BarButtonItemStyle style, Action action);
    BarButtonItem(const Image& image, BarButtonItemStyle style, Action action);
    BarButtonItem(BarButtonSystemItem item, Action action);
    explicit BarButtonItem(std::shared_ptr<View> customView);

    std::string title() const { return title_; }
    void setTitle(const std::string& t);
    Image image() const { return image_; }
    void setImage(const Image& i);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle s);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    double width() const { return width_; } // fixed spaces and fixed-width items; 0: fits
    void setWidth(double w);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    bool isSystemItem() const { return system_; }
    BarButtonSystemItem systemItem() const { return systemItem_; }
    std::shared_ptr<View> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v);
    void setAction(Action a) { action_ = std::move(a); }
    // What a tap does (tests and bars call this).
    void trigger();
    // The view a bar made for this item (its button or custom view), while it is on a bar.
    View* shownView() const { return shown_; }

    // Internal: the bar that shows the item hears of changes.
    void setObserver(std::function<void()> f) { observer_ = std::move(f); }
    void setShownView(View* v) { shown_ = v; }

private:
    void changed();
    std::string title_;
    Image image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    bool enabled_ = true;
    double width_ = 0;
    int tag_ = 0;
    bool system_ = false;
    BarButtonSystemItem systemItem_ = BarButtonSystemItem::Done;
    std::shared_ptr<View> customView_;
    Action action_;
    std::function<void()> observer_;
    View* shown_ = nullptr;
};

using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

class NavigationItem {
public:
    std::string title() const { return title_; }
    void setTitle(const std::string& t);
    std::shared_ptr<View> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v);
    std::vector<BarButtonItemPtr> leftBarButtonItems() const { return left_; }
    std::vector<BarButtonItemPtr> rightBarButtonItems() const { return right_; }
    BarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    BarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setLeftBarButtonItem(BarButtonItemPtr item, bool animated = false);
    void setRightBarButtonItem(BarButtonItemPtr item, bool animated = false);
    void setLeftBarButtonItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    void setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    // The back button shown when this item is under another on the stack.
    BarButtonItemPtr backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(BarButtonItemPtr item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool on, bool animated = false);

    void setObserver(std::function<void()> f) { observer_ = std::move(f); }

private:
    void changed() {
        if (observer_) observer_();
    }
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::vector<BarButtonItemPtr> left_, right_;
    BarButtonItemPtr back_;
    bool hidesBack_ = false;
    std::function<void()> observer_;
};

class TabBarItem {
public:
    TabBarItem() = default;
    TabBarItem(const std::string& title, const Image& image, int tag = 0)
        : title_(title), image_(image), tag_(tag) {}
    std::string title() const { return title_; }
    void setTitle(const std::string& t);
    Image image() const { return image_; }
    void setImage(const Image& i);
    Image selectedImage() const { return selectedImage_; }
    void setSelectedImage(const Image& i);
    std::string badgeValue() const { return badge_; }
    void setBadgeValue(const std::string& v); // empty: no badge
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);

    void setObserver(std::function<void()> f) { observer_ = std::move(f); }

private:
    void changed() {
        if (observer_) observer_();
    }
    std::string title_;
    Image image_, selectedImage_;
    std::string badge_;
    int tag_ = 0;
    bool enabled_ = true;
    std::function<void()> observer_;
};

// The bar at the top of a navigation controller: back button, title and items. 44 points high.
class NavigationBar : public View {
public:
    NavigationBar();
    // Shows the top item; backTitle non-empty shows a back button (unless the item hides it).
    void showItem(NavigationItem* item, const std::string& backTitle, BarButtonItemPtr backItem);
    std::function<void()> onBack;

    void setBarTintColor(const Color& c);
    void setTintColor(const Color& c);
    Color tintColor() const;
    void setTitleFont(const Font& f);
    void setTitleColor(const Color& c);
    void setBackgroundImage(const Image& image);
    // Read back what is shown.
    std::string shownTitle() const;
    Button* backButton() const; // null when none is shown
    View* titleView() const;

    void layoutSubviews() override;

private:
    struct State;
    std::shared_ptr<State> s_;
};

// A row of bar items; flexible spaces share what is left, fixed spaces keep their width.
class Toolbar : public View {
public:
    Toolbar();
    explicit Toolbar(const Rect& frame);
    std::vector<BarButtonItemPtr> items() const;
    void setItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    void setBarTintColor(const Color& c);
    void setTintColor(const Color& c);
    void setBackgroundImage(const Image& image);
    void layoutSubviews() override;

private:
    struct State;
    std::shared_ptr<State> s_;
};

class TabBar : public View {
public:
    TabBar();
    void setItems(std::vector<std::shared_ptr<TabBarItem>> items);
    std::vector<std::shared_ptr<TabBarItem>> items() const;
    TabBarItem* selectedItem() const;
    void setSelectedItem(const TabBarItem* item);
    void setSelectedIndex(int index);
    int selectedIndex() const;
    // A tap on an item: the controller decides whether it is selected.
    std::function<void(int index)> onTap;
    void setBarTintColor(const Color& c);
    void setTintColor(const Color& c);
    void setBackgroundImage(const Image& image);
    // The view that shows an item (to tap it in tests).
    View* itemView(int index) const;
    void layoutSubviews() override;

private:
    struct State;
    std::shared_ptr<State> s_;
};

} // namespace ui
