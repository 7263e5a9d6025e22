/*
 * Builds a screen that shows the version and build date under a title bar. The constructor's
 * strings are kept as given and are read once, when viewDidLoad fills the text view. loadView must
 * run first, since viewDidLoad uses the bar and text view it creates. Later layout passes move the
 * text according to whether the bar is hidden.
 */
#include "screens/shell/AboutViewController.h"

#include "platform/ui/Ui.h"

namespace zavrel::screens {

AboutViewController::AboutViewController(std::string version, std::string buildDate)
    : version_(std::move(version)), buildDate_(std::move(buildDate)) {}

std::string AboutViewController::aboutText(const std::string& version, const std::string& buildDate) {
    return ui::localized("Version") + ": " + version + " \n" + ui::localized("Build") + ": " + buildDate +
           "\n" + ui::localized("zavrel, a conferencing and collaboration client.");
}

void AboutViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
    root->setBackgroundColor(ui::Color::white());
    navigationBar_ = std::make_shared<ui::NavigationBar>();
    navigationBar_->setFrame(ui::Rect(0, 0, 320, 44));
    inforView_ = std::make_shared<ui::TextView>(ui::Rect(10, 54, 300, 200));
    inforView_->setEditable(false);
    root->addSubview(navigationBar_);
    root->addSubview(inforView_);
    setView(root);
}

void AboutViewController::viewDidLoad() {
    btnDone_ = std::make_shared<ui::BarButtonItem>(ui::localized("Done"), ui::BarButtonItemStyle::Done,
                                                   ui::tiedTo(*this, [this] { done(); }));
    setTitle(ui::localized("About"));
    item_.setTitle(ui::localized("About"));
    item_.setRightBarButtonItem(btnDone_);
    // The bar is handed the address of a member, so the item lives as long as this screen; its
    // title and button are set beforehand.
    navigationBar_->showItem(&item_, "", nullptr);
    inforView_->setText(aboutText(version_, buildDate_));
}

void AboutViewController::viewWillLayoutSubviews() {
    // 54 is the bar's 44 points plus a margin of 10; with the bar hidden just the margin remains.
    const double top = navigationBar_->isHidden() ? 10 : 54;
    const ui::Rect f = inforView_->frame();
    inforView_->setFrame(ui::Rect(f.x(), top, f.width(), f.height()));
}

void AboutViewController::done() {
    if (presentingViewController())
        dismissViewController(true);
    else if (auto* nav = navigationController())
        nav->popViewController(true);
}

} // namespace zavrel::screens
