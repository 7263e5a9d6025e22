/*
 * Wraps a RecentsView in a navigation bar and keeps the bar's items matched to the page shown. Bar
 * actions are forwarded to the view, while the view reports through its detail handlers when a
 * detail page opens or ends by itself. The view is created in viewDidLoad, so the later callbacks
 * and actions depend on that having run.
 */
#include "screens/dialer/RecentsViewController.h"

#include "platform/ui/Ui.h"

namespace zavrel::dialer {

RecentsViewController::RecentsViewController(std::shared_ptr<DialerHost> host) : host_(std::move(host)) {
    setTitle(ui::localized("Recents"));
}

void RecentsViewController::viewDidLoad() {
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::white());
    recentsView_ = std::make_shared<RecentsView>(root->bounds(), *host_);
    // Groups by party alone, offers no Edit in the Clear sheet, and puts the disclosure button at
    // x = 237. It precedes initView because that already builds the groups.
    recentsView_->setOptions({false, false, 237});
    root->addSubview(recentsView_);
    recentsView_->initView();
    // The handlers read the bar items when called, not here, so the items may be created further
    // down. No detail page can open before then.
    recentsView_->setDetailHandlers(
        [this] {
            navigationItem().setLeftBarButtonItems({barButtonItemBack_});
            navigationItem().setTitleView(nullptr);
        },
        [this] { showListItems(); });

    barButtonItemClear_ = std::make_shared<ui::BarButtonItem>(
        ui::localized("Clear"), ui::BarButtonItemStyle::Bordered, [this] { histroyClear(); });
    barButtonItemBack_ = std::make_shared<ui::BarButtonItem>(
        ui::localized("Back"), ui::BarButtonItemStyle::Bordered, [this] { backIconClick(); });
    contactSegmentedControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{ui::localized("All"), ui::localized("Missed")});
    contactSegmentedControl_->setFrame(ui::Rect(2, 8, 120, 30));
    contactSegmentedControl_->setSelectedSegmentIndex(0);
    contactSegmentedControl_->addTarget(
        *this, [this] { sendClicked(); }, ui::ValueChanged);
    navigationItem().setRightBarButtonItems({barButtonItemClear_});
    showListItems();
}

// The list state of the bar, used at load and whenever a detail page ends.
void RecentsViewController::showListItems() {
    navigationItem().setLeftBarButtonItems({});
    navigationItem().setTitleView(contactSegmentedControl_);
}

void RecentsViewController::viewDidLayoutSubviews() {
    if (recentsView_) recentsView_->setFrame(view()->bounds());
}

void RecentsViewController::viewDidAppear(bool) {
    recentsView_->viewAppear();
}

void RecentsViewController::viewWillDisappear(bool) {
    // Nothing is marked seen here.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void RecentsViewController::sendClicked() {
    recentsView_->sendClicked(contactSegmentedControl_->selectedSegmentIndex());
}

void RecentsViewController::histroyClear() {
    recentsView_->histroyClear();
}

void RecentsViewController::backIconClick() {
    recentsView_->backIconClick();
    // The view does not report a Back press through its handler, so the bar is restored here.
    showListItems();
}

} // namespace zavrel::dialer
