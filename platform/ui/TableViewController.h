// A controller whose view is a table that it feeds and answers itself: subclasses override the data
// source and delegate calls. It reloads the table the first time it appears, clears the selection
// each time it comes back, and passes editing on to the table.
#pragma once

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class RefreshControl;

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);

    TableView* tableView();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool on) { clearsSelection_ = on; }
    // Pull-to-refresh on the table; made on first use.
    RefreshControl* refreshControl();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;

    int numberOfRowsInSection(TableView&, int) override { return 0; }
    TableViewCellPtr cellForRowAtIndexPath(TableView&, const IndexPath&) override { return nullptr; }

private:
    TableViewStyle style_;
    bool clearsSelection_ = true, loadedOnce_ = false;
    std::shared_ptr<RefreshControl> refresh_;
};

} // namespace ui
