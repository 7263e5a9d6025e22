// Small bubbles that point at a spot of a screen: a menu of strings, and a tip.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/View.h"

namespace ui {

class PopoverMenu;

class PopoverMenuDelegate : public virtual Object {
public:
    virtual ~PopoverMenuDelegate() = default;
    virtual void popoverMenuDidSelect(PopoverMenu&, [[maybe_unused]] int index) {}
    // The menu closed (after a choice, a touch outside, or dismiss()).
    virtual void popoverMenuDidDismiss(PopoverMenu&) {}
};

// A menu of strings in a bubble pointing at a point of a view: below the point when it fits, else
// above. A choice tells the delegate and closes the menu 0.1 s later; a touch outside closes it.
class PopoverMenu : public std::enable_shared_from_this<PopoverMenu> {
public:
    static constexpr double kRowHeight = 44;

    // Shows the menu in `in` (it keeps itself alive while shown).
    static std::shared_ptr<PopoverMenu> show(View& in, Point at, const std::vector<std::string>& entries,
                                             PopoverMenuDelegate* delegate = nullptr);
    ~PopoverMenu();

    std::vector<std::string> entries() const { return entries_; }
    bool isShowing() const { return showing_; }
    // The bubble (in the view it was shown in) and the view of an entry (to tap it in tests).
    View* bubbleView() const;
    View* entryView(int index) const;
    // For screens that prefer a closure (tie it with ui::tiedTo): after the delegate's call.
    std::function<void(int)> onSelect;
    void dismiss(bool animated = true);

private:
    PopoverMenu() = default;
    void choose(int index);
    std::vector<std::string> entries_;
    Weak<PopoverMenuDelegate> delegate_;
    std::shared_ptr<View> outside_, bubble_;
    std::vector<std::shared_ptr<View>> rows_;
    std::shared_ptr<PopoverMenu> self_; // alive while shown
    bool showing_ = false;
    bool chosen_ = false;
};

// A tip: a dark bubble of text pointing at a point of a view, gone after a while or at a touch.
class TipPopover : public std::enable_shared_from_this<TipPopover> {
public:
    static std::shared_ptr<TipPopover> show(View& in, Point at, const std::string& text,
                                            double seconds = 3.0);
    ~TipPopover();
    bool isShowing() const { return showing_; }
    std::string text() const { return text_; }
    View* bubbleView() const;
    std::function<void()> didHide;
    void hide(bool animated = true);

private:
    TipPopover() = default;
    std::string text_;
    std::shared_ptr<View> bubble_;
    std::shared_ptr<TipPopover> self_;
    bool showing_ = false;
};

} // namespace ui
