/*
 * Shows one web document and switches it between its viewing and editing addresses. ViewUrl has to
 * be set before the screen appears, because viewDidAppear loads it at once; EditUrl is first read
 * when the user presses Edit. Both go through load, and the web view's delegate calls then raise
 * the wait alert, take it down or put the failure alert in its place. Each alert hides the page
 * while it is up, so the order of hiding and showing matters wherever one alert follows another.
 */
#include "screens/sharing/DocumentEditorForGroupViewController.h"

#include "kit/base/tsk_debug.h"
#include "platform/foundation/WebAddress.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"

namespace zavrel::sharing {

DocumentEditorForGroupViewController::DocumentEditorForGroupViewController() = default;

// The alerts end with the screen (their presenter); the failure alert no longer reaches it.
DocumentEditorForGroupViewController::~DocumentEditorForGroupViewController() {
    if (failAlert_) failAlert_->setDelegate(nullptr);
}

void DocumentEditorForGroupViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

void DocumentEditorForGroupViewController::viewDidLoad() {
    ui::View& root = *view();
    const ui::Rect bounds = root.bounds();
    pageArea_ =
        std::make_shared<ui::View>(ui::Rect(0, kBarHeight, bounds.width(), bounds.height() - kBarHeight));
    pageArea_->setClipsToBounds(true);
    root.addSubview(pageArea_);
    webview_ = std::make_shared<ui::ScriptedWebView>();
    webview_->setDelegate(this);
    pageArea_->addSubview(webview_);
    // Needs pageArea_ in place with its final frame, since the page's position is worked out from
    // it.
    setPageFrame(viewFrame());

    btnback_ = std::make_shared<ui::BarButtonItem>(ui::localized("Back"), ui::BarButtonItemStyle::Plain,
                                                   ui::tiedTo(*this, [this] { Back(); }));
    // The history arrows from the icon theme.
    btnDone_ = std::make_shared<ui::BarButtonItem>(ui::Image::icon("go-previous-symbolic", 22),
                                                   ui::BarButtonItemStyle::Plain,
                                                   ui::tiedTo(*this, [this] { goBack(); }));
    Forward_ = std::make_shared<ui::BarButtonItem>(ui::Image::icon("go-next-symbolic", 22),
                                                   ui::BarButtonItemStyle::Plain,
                                                   ui::tiedTo(*this, [this] { goForward(); }));
    btnEdit_ = std::make_shared<ui::BarButtonItem>(ui::localized("Edit"), ui::BarButtonItemStyle::Plain,
                                                   ui::tiedTo(*this, [this] { Edit(); }));
    // btnDone_ is the arrow that goes back in the page history; the word "Done" appears as the
    // title of btnEdit_.
    navigationItem().setLeftBarButtonItems({btnback_, btnDone_, Forward_});
    navigationItem().setRightBarButtonItem(btnEdit_);
    bar_ = std::make_shared<ui::NavigationBar>();
    bar_->setFrame(ui::Rect(0, 0, bounds.width(), kBarHeight));
    bar_->showItem(&navigationItem(), "", nullptr);
    root.addSubview(bar_);
}

void DocumentEditorForGroupViewController::viewDidAppear(bool) {
    TSK_DEBUG_INFO("link......%s", ViewUrl.c_str());
    load(ViewUrl);
}

// A refused address never reaches the web view, so no delegate call will follow; the wait alert
// has to be cleared and the failure shown from here.
void DocumentEditorForGroupViewController::load(const std::string& url) {
    if (foundation::isWebAddress(url)) {
        webview_->loadURL(url);
        return;
    }
    TSK_DEBUG_WARN("Document viewer: refused the server's address \"%s\": not a web address", url.c_str());
    dismissWaitIndicator();
    showAlert(ui::localized("Loading Fail !"), ui::localized("The document's address is not a web address."));
}

// Unlike load, a refusal here raises no alert and leaves the viewer open: the page the user is
// reading stays.
bool DocumentEditorForGroupViewController::webViewShouldStartLoad(ui::ScriptedWebView&,
                                                                  const std::string& url,
                                                                  ui::ScriptedNavigationType) {
    if (foundation::isWebAddress(url)) return true;
    TSK_DEBUG_WARN("Document viewer: the page's way to \"%s\" was refused: not a web address", url.c_str());
    return false;
}

// Turns screen coordinates into those of pageArea_, which starts at y 44. The viewing frame's y of
// 44 becomes 0; the editing frame's -44 becomes -88, so the top 88 points of the page are clipped.
// Both frames end at 568 on the screen (44 + 524 and -44 + 612).
void DocumentEditorForGroupViewController::setPageFrame(const ui::Rect& inScreen) {
    webview_->setFrame(inScreen.offsetBy(-pageArea_->frame().x(), -pageArea_->frame().y()));
    webview_->syncNativeChild();
}

// Undoes the shift made by setPageFrame: an inner y of -88 comes back as -44.
ui::Rect DocumentEditorForGroupViewController::webviewFrame() const {
    return webview_->frame().offsetBy(pageArea_->frame().x(), pageArea_->frame().y());
}

// The mode is read by comparing the title with the localized word, so a translation must keep
// "Edit" and "Done" different; if they were equal, the first branch would run at each press.
void DocumentEditorForGroupViewController::Edit() {
    if (btnEdit_->title() == ui::localized("Edit")) {
        load(EditUrl);
        btnEdit_->setTitle(ui::localized("Done"));
        setPageFrame(editFrame());
    } else {
        load(ViewUrl);
        btnEdit_->setTitle(ui::localized("Edit"));
        setPageFrame(viewFrame());
    }
}

void DocumentEditorForGroupViewController::goBack() {
    webview_->goBack();
}

void DocumentEditorForGroupViewController::goForward() {
    webview_->goForward();
}

// Closes the viewer, whereas goBack moves within the page history. The wait alert is taken down
// first so that it does not outlast a load the user has given up on.
void DocumentEditorForGroupViewController::Back() {
    dismissWaitIndicator();
    dismissViewController(true);
}

// Does nothing until viewDidLoad has made the web view, so the alert methods can call it earlier.
void DocumentEditorForGroupViewController::showPage(bool shown) {
    // The page is a native window over the scene: while an alert is up it steps aside, or it would
    // cover the alert and its buttons.
    if (!webview_) return;
    webview_->setHidden(!shown);
    webview_->syncNativeChild();
}

// Clearing the previous alert first keeps a single wait alert at a time. That step also shows the
// page again, so showPage(false) must come after it.
void DocumentEditorForGroupViewController::showWaitIndicator(const std::string& title) {
    dismissWaitIndicator();
    showPage(false);
    progressAlert_ = ui::AlertView::create(title, ui::localized("Please wait..."));
    auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    spinner->setFrame(ui::Rect(0, 0, 37, 37));
    spinner->startAnimating();
    progressAlert_->setContentView(spinner);
    progressAlert_->setPresenter(*this);
    progressAlert_->show();
}

// Brings the page back even if no wait alert was up. A caller that goes on to raise the failure
// alert must therefore call this first, or the page would lie over that alert.
void DocumentEditorForGroupViewController::dismissWaitIndicator() {
    if (progressAlert_ && progressAlert_->isVisible())
        progressAlert_->dismissWithClickedButtonIndex(0, false);
    progressAlert_.reset();
    showPage(true);
}

// The screen is the alert's delegate, so answering a message shown through here closes the viewer;
// it does not suit notices after which the user should carry on.
void DocumentEditorForGroupViewController::showAlert(const std::string& title, const std::string& message) {
    showPage(false);
    failAlert_ = ui::AlertView::create(title, message, this, ui::localized("OK"));
    failAlert_->setPresenter(*this);
    failAlert_->show();
}

// A start reported while the wait alert is already up keeps that alert instead of building a new
// one.
void DocumentEditorForGroupViewController::webViewDidStartLoad(ui::ScriptedWebView&) {
    if (!progressAlert_ || !progressAlert_->isVisible()) showWaitIndicator(ui::localized("File Loading"));
}

// Failed loads do not pass here, so finished_ counts only the pages that loaded.
void DocumentEditorForGroupViewController::webViewDidFinishLoad(ui::ScriptedWebView&) {
    ++finished_;
    dismissWaitIndicator();
}

void DocumentEditorForGroupViewController::webViewDidFailLoad(ui::ScriptedWebView&,
                                                              const std::string& error) {
    TSK_DEBUG_WARN("Document viewer: %s", error.c_str());
    // The load is over: the wait alert goes before the failure shows.
    dismissWaitIndicator();
    showAlert(ui::localized("Loading Fail !"), ui::localized("Please try later..."));
}

// Alerts are told apart by address, so only the current failure alert closes the viewer. The
// button index plays no part.
void DocumentEditorForGroupViewController::willDismissWithButtonIndex(ui::AlertView& alert, int) {
    if (&alert != failAlert_.get()) return;
    // A load that started while the failure alert was up may have raised a wait alert of its own;
    // it goes before the screen does.
    dismissWaitIndicator();
    dismissViewController(true);
}

} // namespace zavrel::sharing
