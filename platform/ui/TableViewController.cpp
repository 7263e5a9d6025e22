// The table view controller.
#include "platform/ui/TableViewController.h"

#include "platform/ui/Refresh.h"
#include "platform/ui/Ui.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

// The table is wired to this controller before setView() installs it, so whatever the view's
// arrival sets off already finds its data source and delegate.
void TableViewController::loadView() {
    auto table = std::make_shared<TableView>(screenBounds(), style_);
    table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Held weakly by the table: the controller owns the table, not the other way round.
    table->setDataSource(this);
    table->setDelegate(this);
    setView(table);
}

// The cast is unchecked: it holds because loadView() installs a TableView, and a subclass that
// overrides loadView() must do the same.
TableView* TableViewController::tableView() {
    return static_cast<TableView*>(view());
}

RefreshControl* TableViewController::refreshControl() {
    if (!refresh_) {
        refresh_ = std::make_shared<RefreshControl>();
        refresh_->attachTo(*tableView());
    }
    return refresh_.get();
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Later appearances skip this block, so rows that changed while the controller was off screen
    // need a reloadData() of their own.
    if (!loadedOnce_) {
        loadedOnce_ = true;
        tableView()->reloadData();
    }
    if (clearsSelection_)
        if (auto ip = tableView()->indexPathForSelectedRow())
            tableView()->deselectRowAtIndexPath(*ip, animated);
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    tableView()->setEditing(editing, animated);
}

} // namespace ui
