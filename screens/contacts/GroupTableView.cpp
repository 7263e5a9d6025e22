/*
 * Runs a back button that answers both a tap and a hold. A hold asks popoverRows for the levels,
 * shows them in a table, and on release tests the finger's position against that table. A release
 * over a row and a tap on it both end in the table's selection method, which calls chosen; that
 * closes the pop-over before passing the row to chooseRow. popover_ and table_ are set together
 * and cleared together.
 */
#include "screens/contacts/GroupTableView.h"

#include "platform/ui/Alert.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Ui.h"

namespace zavrel::contacts {
namespace {

constexpr ui::Color kPopoverBackground = ui::Color::rgb(247, 247, 248);

// The pop-over's list: one plain row per level.
class LevelsTable : public ui::TableViewController {
public:
    std::vector<std::string> rows;
    std::function<void(size_t)> chosen;
    int numberOfRowsInSection(ui::TableView&, int) override { return int(rows.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        auto cell = std::make_shared<ui::TableViewCell>();
        cell->textLabel()->setText(rows[size_t(ip.row)]);
        cell->setBackgroundColor(kPopoverBackground);
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        // The callback may destroy this table, so nothing may follow the call.
        if (chosen) chosen(size_t(ip.row));
    }
};

} // namespace

GroupTableView::GroupTableView(const ui::Rect& frame) : ui::Button(frame, ui::ButtonType::System) {
    setTitle("\u2039");
    setTitleFont(ui::Font::boldSystemFont(28));
    setContentHorizontalAlignment(ui::TextAlignment::Left);
    setTitleEdgeInsets({0, 12, 0, 0});
    addTarget(
        [this] {
            if (isPopoverShown()) return; // the held press opened it: the release chooses, not this
            if (backOne) backOne();
        },
        ui::TouchUpInside);
    // This handler ignores a cancelled hold, which leaves an open pop-over up for a tap.
    auto hold = std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Began) presentSelection();
        if (g.state() == ui::GestureState::Ended) released(g);
    });
    hold->minimumPressDuration = 0.3;
    hold->allowableMovement = 1000; // sliding onto a row of the pop-over
    addGestureRecognizer(hold);
}

GroupTableView::~GroupTableView() {
    // The table's closure holds a bare pointer to this button, so the pop-over must go when the
    // button does.
    removeSelection();
}

bool GroupTableView::isPopoverShown() const {
    // A set pointer does not prove the pop-over is on screen, so the controller is asked as well.
    return popover_ && popover_->isPopoverVisible();
}

void GroupTableView::presentSelection() {
    if (isPopoverShown()) return;
    auto table = std::make_shared<LevelsTable>();
    table->rows = popoverRows ? popoverRows() : std::vector<std::string>{};
    table->chosen = [this](size_t row) {
        // Closing the pop-over destroys this closure: nothing may be read from it afterwards.
        GroupTableView* self = this;
        self->removeSelection();
        if (self->chooseRow) self->chooseRow(row);
    };
    table_ = table;
    popover_ = std::make_shared<ui::PopoverController>(table);
    // Each row gets 44 of height, with one row as the minimum: three rows give 132, an empty list
    // still 44.
    popover_->setPopoverContentSize({290, std::max(44.0, 44.0 * double(table->rows.size()))});
    popover_->setPresenter(*this);
    popover_->presentPopoverFromRect(bounds(), this, ui::PopoverArrowAny, false);
    table->tableView()->setBackgroundColor(kPopoverBackground);
    table->tableView()->setBounces(false);
}

void GroupTableView::removeSelection() {
    // Does nothing when no pop-over was made, so repeated calls and the destructor's call are
    // fine.
    if (popover_) popover_->dismissPopoverAnimated(false);
    popover_.reset();
    table_.reset();
}

void GroupTableView::released(ui::GestureRecognizer& press) {
    if (!isPopoverShown() || !table_) return;
    auto* table = table_->tableView();
    // The table's own coordinates are its content's.
    const ui::Point at = press.locationInView(table);
    // The bounds' origin follows the scroll position, so the test below starts from it and not
    // from zero. In a table 132 high scrolled down by 88, y from 88 to 220 counts as inside.
    const ui::Rect shown = table->bounds();
    if (at.x < shown.origin.x || at.x > shown.origin.x + shown.width() || at.y < shown.origin.y ||
        at.y > shown.origin.y + shown.height())
        return;
    const auto ip = table->indexPathForRowAtPoint(at);
    if (!ip) return; // released elsewhere: the pop-over stays for a choice
    table_->didSelectRowAtIndexPath(*table, *ip);
}

} // namespace zavrel::contacts
