// A short list of strings for a pop-over; choosing one tells the delegate.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens {

class DropDownPickerDelegate : public virtual ui::Object {
public:
    virtual ~DropDownPickerDelegate() = default;
    virtual void dropDownItemSelected(const std::string& item) = 0;
};

class CustomDropDownListViewController : public ui::ViewController,
                                         private ui::TableViewDataSource,
                                         private ui::TableViewDelegate {
public:
    explicit CustomDropDownListViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);
    ~CustomDropDownListViewController() override;

    const std::vector<std::string>& dropDownArray() const { return dropDownArray_; }
    void setDropDownArray(const std::vector<std::string>& items);
    DropDownPickerDelegate* delegate() const { return delegate_; }
    void setDelegate(DropDownPickerDelegate* d) { delegate_ = d; }

    // What the list offers a pop-over, and whether a selection survives the list reappearing.
    ui::Size contentSizeForViewInPopover() const { return contentSize_; }
    bool clearsSelectionOnViewWillAppear() const { return false; }
    ui::TableView* tableView() const { return table_.get(); }

    void loadView() override;
    void viewDidLoad() override;

private:
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    ui::TableViewStyle style_;
    std::vector<std::string> dropDownArray_;
    ui::Weak<DropDownPickerDelegate> delegate_; // read as null once the delegate is gone
    ui::Size contentSize_;
    std::shared_ptr<ui::TableView> table_;
};

} // namespace zavrel::screens
