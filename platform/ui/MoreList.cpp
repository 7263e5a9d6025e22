// The list behind a tab bar's "More" item: the tabs the bar has no room for, with their icons.
#include "platform/ui/Label.h"
#include "platform/ui/MoreListPrivate.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Ui.h"

namespace ui {

namespace {

// Has one row for each tab from index kMaxBarItems - 1 on, and row r stands for tab kMaxBarItems -
// 1 + r both when a cell is filled and when a row is chosen. The tabs are read from the controller
// at each query and no copy is kept, so changed tabs need reloadMoreList(). The controller is held
// weakly, and without it the list counts no rows.
class MoreList : public TableViewController {
public:
    explicit MoreList(TabBarController& tabs) : tabs_(&tabs) { setTitle(localized("More")); }

    int numberOfRowsInSection(TableView&, int) override {
        if (!tabs_) return 0;
        const size_t first = TabBarController::kMaxBarItems - 1;
        // Sizes are unsigned, so the comparison keeps a short tab list from wrapping to a huge
        // count. With first at 4, seven tabs give 3 rows and four give none.
        return int(tabs_->viewControllers().size() > first ? tabs_->viewControllers().size() - first : 0);
    }

    TableViewCellPtr cellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCellWithIdentifier("more");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "more");
        TabBarItem& item = *tabs_->viewControllers()[firstRow() + size_t(ip.row)]->tabBarItemPtr();
        cell->textLabel()->setText(item.title());
        // Set even without an icon, as a reused cell still has its last row's image.
        cell->imageView()->setImage(item.image().isNull() ? Image()
                                                          : item.image().tinted(Color::rgb(0, 122, 255)));
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }

    void didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        table.deselectRowAtIndexPath(ip, false);
        if (tabs_) tabs_->chooseFromMoreList(int(firstRow()) + ip.row);
    }

private:
    static size_t firstRow() { return TabBarController::kMaxBarItems - 1; }
    Weak<TabBarController> tabs_;
};

} // namespace

std::shared_ptr<ViewController> makeMoreList(TabBarController& tabs) {
    return std::make_shared<MoreList>(tabs);
}

void reloadMoreList(ViewController& list) {
    if (auto* more = dynamic_cast<MoreList*>(&list); more && more->isViewLoaded())
        more->tableView()->reloadData();
}

} // namespace ui
