// The call history as a screen of its own inside a navigation controller: one row per party, the
// All / Missed filter as the bar's title, Clear on the right and Back on a party's detail page. It
// marks nothing seen.
#pragma once

#include <memory>

#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"
#include "screens/dialer/DialerHost.h"
#include "screens/dialer/RecentsView.h"

namespace zavrel::dialer {

class RecentsViewController : public ui::ViewController {
public:
    explicit RecentsViewController(std::shared_ptr<DialerHost> host);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void sendClicked();
    void histroyClear();
    void backIconClick();

    RecentsView* recentsView() const { return recentsView_.get(); }
    ui::SegmentedControl* contactSegmentedControl() const { return contactSegmentedControl_.get(); }
    const ui::BarButtonItemPtr& barButtonItemClear() const { return barButtonItemClear_; }
    const ui::BarButtonItemPtr& barButtonItemBack() const { return barButtonItemBack_; }

private:
    void showListItems();

    std::shared_ptr<DialerHost> host_;
    std::shared_ptr<RecentsView> recentsView_;
    std::shared_ptr<ui::SegmentedControl> contactSegmentedControl_;
    ui::BarButtonItemPtr barButtonItemClear_, barButtonItemBack_;
};

} // namespace zavrel::dialer
