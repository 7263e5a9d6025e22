// The back control of the company-group browser: a tap on the chevron goes up one level; held 0.3 s
// it opens a pop-over of the levels above, nearest first, and releasing over a row (or tapping one)
// jumps back to that level.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {
class GestureRecognizer;
class PopoverController;
class TableViewController;
} // namespace ui

namespace zavrel::contacts {

class GroupTableView : public ui::Button {
public:
    explicit GroupTableView(const ui::Rect& frame);
    ~GroupTableView() override;

    // The pop-over's rows (the levels above, nearest first) and the jump to a row.
    std::function<std::vector<std::string>()> popoverRows;
    std::function<void(size_t row)> chooseRow;
    // A tap: one level up.
    std::function<void()> backOne;

    void presentSelection();
    void removeSelection();
    bool isPopoverShown() const;
    ui::TableViewController* popoverTable() const { return table_.get(); }

private:
    void released(ui::GestureRecognizer& press);

    std::shared_ptr<ui::PopoverController> popover_;
    std::shared_ptr<ui::TableViewController> table_;
};

} // namespace zavrel::contacts
