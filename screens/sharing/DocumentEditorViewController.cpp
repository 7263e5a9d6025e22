/*
 * Opens the office page in a web view at each appearance and lets the user move through its
 * history. The address is put together by officeURL from the host and user name given at
 * construction. The outcome of a load is only counted, and logged if it failed; neither changes
 * what the screen shows.
 */
#include "screens/sharing/DocumentEditorViewController.h"

#include "kit/base/tsk_debug.h"
#include "platform/ui/Ui.h"
#include "screens/sharing/DocumentServer.h"

namespace zavrel::sharing {

DocumentEditorViewController::DocumentEditorViewController(std::string host, std::string userName)
    : host_(std::move(host)), userName_(std::move(userName)) {}

DocumentEditorViewController::~DocumentEditorViewController() = default;

void DocumentEditorViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

void DocumentEditorViewController::viewDidLoad() {
    ui::View& root = *view();
    const ui::Rect bounds = root.bounds();
    // The page takes what the bar leaves: at a height of 568 points it starts at 44 and is 524
    // high.
    webview_ = std::make_shared<ui::ScriptedWebView>(
        ui::Rect(0, kBarHeight, bounds.width(), bounds.height() - kBarHeight));
    webview_->setDelegate(this);
    root.addSubview(webview_);

    // Presented on its own, the screen carries its bar: fast-forward outermost, rewind next to it.
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::localized("Back"), ui::BarButtonItemStyle::Plain, ui::tiedTo(*this, [this] { Back(); })));
    navigationItem().setRightBarButtonItems(
        {std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FastForward,
                                             ui::tiedTo(*this, [this] { goForward(); })),
         std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Rewind,
                                             ui::tiedTo(*this, [this] { goBack(); }))});
    bar_ = std::make_shared<ui::NavigationBar>();
    bar_->setFrame(ui::Rect(0, 0, bounds.width(), kBarHeight));
    bar_->showItem(&navigationItem(), "", nullptr);
    root.addSubview(bar_);
}

std::string DocumentEditorViewController::officeURL() const {
    return officePageURL(host_, userName_, "IOS", "Access");
}

// Coming back to the screen loads the office page again, not the page the user had reached. The
// web view exists by now because viewDidLoad runs before the first appearance.
void DocumentEditorViewController::viewDidAppear(bool) {
    webview_->loadURL(officeURL());
}

// Steps back in the page history; Back, with the capital, closes the screen.
void DocumentEditorViewController::goBack() {
    webview_->goBack();
}

void DocumentEditorViewController::goForward() {
    webview_->goForward();
}

void DocumentEditorViewController::Back() {
    dismissViewController(true);
}

// Counts page loads rather than appearances, so links followed inside the page add to it as well.
void DocumentEditorViewController::webViewDidFinishLoad(ui::ScriptedWebView&) {
    ++finished_;
}

// No alert is raised: the screen stays open until the user leaves it with Back.
void DocumentEditorViewController::webViewDidFailLoad(ui::ScriptedWebView&, const std::string& error) {
    ++failed_;
    TSK_DEBUG_WARN("Office page: %s", error.c_str());
}

} // namespace zavrel::sharing
