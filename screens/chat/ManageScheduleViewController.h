// The messages the user scheduled for later, as the service lists them, by id; a row swiped away is
// deleted at the service. Pushed from the profile screen.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/ScheduleHost.h"

namespace zavrel::screens::chat {

// Lists scheduled messages and is at once the table's data source, the table's delegate and the
// host's observer. Requests go out through the host reference, and dataComed brings the list back;
// rows are drawn and deleted by their index in that list, so the list and the table must change
// together. The loading flag is true from an appearance's request until a list arrives, and
// refeshList does nothing during that time. The host is not owned and must live longer than the
// controller, whose destructor still calls it.
class ManageScheduleViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ScheduleEvents {
public:
    static constexpr double kRowHeight = 60;

    explicit ManageScheduleViewController(ScheduleHost& host);
    ~ManageScheduleViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void dataComed(const std::optional<std::vector<ScheduleItem>>& items) override;
    void refeshList() override;

    const std::vector<ScheduleItem>& listScheduleAvaible() const { return list_; }
    bool isGettingList() const { return isGettingList_; }
    ui::TableView* schTable() const { return table_.get(); }

    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;

private:
    ScheduleHost& host_;
    std::shared_ptr<ui::TableView> table_;
    std::vector<ScheduleItem> list_;
    bool isGettingList_ = false;
};

} // namespace zavrel::screens::chat
