/*
 * Shows a document, a photo or a web page over the video page, on one overlay that is built once
 * and filled anew each time. The pull-down panel leads to the documents, the icon sheet to photos,
 * the web page and Dropbox. Each of these displays empties the overlay, adds its content and a
 * Back button, and then brings the overlay to the front. Views are touched on the main thread;
 * drawing document pages and waiting for the Dropbox sign-in have threads of their own, the first
 * detached, the second joined before this object goes.
 */
#include "screens/call/MeetingSharing.h"

#include "screens/call/DBDownloadFile.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/DocumentPages.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"
#include "screens/call/CallScreenStyle.h"
#include "screens/call/MeetingInvitations.h"
#include "screens/call/VideoCallViewController.h"

namespace zavrel::call {

namespace {

// A folder that cannot be opened gives an iterator already at its end, so the loop does not run
// and the caller gets an empty list after the warning.
std::vector<std::string> documentNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(foundation::documentsDirectory(), ec)) {
        // With an error code, an entry whose type cannot be read counts as no regular file and is
        // skipped instead of throwing.
        std::error_code kind;
        if (entry.is_regular_file(kind)) names.push_back(entry.path().filename().string());
    }
    if (ec) TSK_DEBUG_WARN("Documents folder not listed: %s", ec.message().c_str());
    // The desktop lists by name.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The overlay and its content views live as long as this object. Hiding them only detaches them
// from their parent, so the next display can reuse them.
MeetingSharing::MeetingSharing(VideoCallViewController& screen) : screen_(screen) {
    const double W = style::kScreenWidth, H = style::kPageHeight;
    viewWS_ = std::make_shared<ui::View>(ui::Rect{0, 0, W, H});
    viewWS_->setBackgroundColor(ui::Color::gray());
    imgView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, W, H});
    imgView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    movieShow_ = std::make_shared<ui::WebView>(ui::Rect{0, 0, W, H});
    movieShow_->setBackgroundColor(ui::Color::white());
    txtf_ = std::make_shared<ui::TextField>(ui::Rect{60, 15, 260, 40});
    txtf_->setDelegate(this);
    txtf_->setKeyboardType(ui::KeyboardType::URL);
    txtf_->setCornerRadius(5);
    txtf_->setBackgroundColor(ui::Color::white());
}

MeetingSharing::~MeetingSharing() {
    // A std::thread destroyed while still joinable ends the program, so the sign-in must be over
    // before the members go.
    endDropboxSignIn();
}

// The caller chooses the action to match what it shows: hideweb() for the web view, hideImage()
// for a photo.
std::shared_ptr<ui::Button> MeetingSharing::makeBack(const ui::Rect& frame, double radius,
                                                     void (MeetingSharing::*action)()) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitle(ui::localized("Back"));
    b->setTitleColor(ui::Color::black());
    b->setBackgroundColor(ui::Color::rgb(0, 122, 255));
    b->setAlpha(0.7);
    b->setCornerRadius(radius);
    // The button lives on the work surface, which this object owns.
    b->addTarget([this, action](ui::Control&) { (this->*action)(); }, ui::TouchUpInside);
    back_ = b;
    return b;
}

void MeetingSharing::showMenu() {
    FileLocal();
}

void MeetingSharing::FileLocal() {
    // The folder is read again on each opening, so new files appear; the panel itself is made once
    // and only its rows are replaced.
    Allfiles_ = shareableDocuments(documentNames());
    const auto master = screen_.viewPtr();
    if (!panel_) {
        panel_ = std::make_shared<sharing::PulldownMenu>(master);
        panel_->setDelegate(this);
    }
    if (panel_->superview() != master.get()) master->addSubview(panel_);
    master->bringSubviewToFront(panel_.get());
    panel_->resetMenu();
    for (const auto& name : Allfiles_)
        panel_->insertButton(name);
    panel_->loadMenu();
    panel_->animateDropDown();
}

// The same animation call opens the panel in FileLocal(), so menuItemSelected() and
// clickedButtonAtIndex() ask isPanelOpen() before using this to close it.
void MeetingSharing::loadMenuFileLocal() {
    if (panel_) panel_->animateDropDown();
}

void MeetingSharing::pullDownAnimated(bool open) {
    TSK_DEBUG_INFO(open ? "Pull down menu open!" : "Pull down menu closed!");
}

bool MeetingSharing::isPanelOpen() const {
    return panel_ && panel_->superview() && panel_->fullyOpen();
}

void MeetingSharing::showWorkSurface() {
    // The frame is taken anew each time, as the page's bounds may have changed since the overlay
    // was last up.
    viewWS_->setFrame(screen_.view()->bounds());
    if (viewWS_->superview() != screen_.view()) screen_.view()->addSubview(viewWS_);
    screen_.view()->bringSubviewToFront(viewWS_.get());
    viewWS_->setHidden(false);
}

void MeetingSharing::removeallsubview() {
    const auto shown = viewWS_->subviews(); // a copy: removing changes the list
    for (const auto& v : shown)
        v->removeFromSuperview();
}

void MeetingSharing::menuItemSelected(const ui::IndexPath& indexPath) {
    if (!panel_) return;
    // The panel counts rows in the list it shows: the filtered names while searching, and names
    // deleted there are gone from it.
    const auto& shown = panel_->isSearching() ? panel_->menuItemsSearch() : panel_->menuItems();
    // Checked before the overlay is emptied: an index out of range, such as row 3 of three names,
    // leaves the current display as it is.
    if (indexPath.row < 0 || size_t(indexPath.row) >= shown.size()) return;
    const std::string name = shown[size_t(indexPath.row)];
    removeallsubview();
    auto back = makeBack({2, 0, 60, 60}, 30, &MeetingSharing::hideweb);
    if (isPanelOpen()) loadMenuFileLocal();
    movieShow_->setFrame(screen_.view()->bounds());
    const std::string path = foundation::documentsDirectory() + "/" + name;
    // Back is added after the web view, which covers the same corner: later subviews lie on top,
    // and the button would otherwise be hidden.
    viewWS_->addSubview(movieShow_);
    viewWS_->addSubview(back);
    showWorkSurface();
    // The phone's web view shows PDF and Office files as pages; the light web view shows HTML only.
    if (graphics::documentKind(name) != graphics::DocumentKind::Other)
        loadDocumentPages(path);
    else
        movieShow_->loadURL("file://" + path);
}

void MeetingSharing::loadDocumentPages(const std::string& path) {
    // Numbers the requests so that a late answer can be told apart: if document A gets 1 and B
    // then gets 2, A's pages arrive with 1, differ from the current 2 and are dropped, leaving B's
    // spinner in place.
    const int request = ++documentRequest_;
    // Clears the previous content, which would otherwise stay visible under the spinner.
    movieShow_->loadHTMLString("");
    spinner_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    const ui::Rect bounds = viewWS_->bounds();
    spinner_->setFrame(ui::Rect(bounds.width() / 2 - 18, bounds.height() / 2 - 18, 37, 37));
    spinner_->startAnimating();
    viewWS_->addSubview(spinner_);
    // Pictures as wide as the overlay in the window's pixels, so that they are drawn sharp.
    const double widthPoints = movieShow_->frame().width();
    // At 320 points and a scale of 2 the pictures are drawn 640 pixels wide; a scale below 1
    // counts as 1. The page below still gives them the width in points, so they fill the view
    // without overflowing it.
    const int widthPixels = int(widthPoints * std::max(1.0, ui::scale()));
    const std::string cache = foundation::cachesDirectory() + "/document-pages";
    auto shown = ui::tiedTo(*this, [this, request, widthPoints](graphics::DocumentPages pages) {
        if (request != documentRequest_) return; // another document was chosen meanwhile
        if (spinner_) spinner_->removeFromSuperview();
        spinner_.reset();
        if (!pages.ok()) {
            TSK_DEBUG_WARN("Document not shown: %s", pages.error.c_str());
            // Takes the overlay down before the alert, so that the user is not left with a blank
            // page.
            hideweb();
            ui::AlertView::create(ui::localized("Loading Fail !"), ui::localized("Please try later..."),
                                  nullptr, ui::localized("OK"))
                ->show();
            return;
        }
        std::string html = "<html><body style='margin:0'>";
        for (const auto& picture : pages.pictures)
            html +=
                "<p><img src='file://" + picture + "' width='" + std::to_string(int(widthPoints)) + "'></p>";
        html += "</body></html>";
        movieShow_->loadHTMLString(html);
        ++documentsShown_;
    });
    // The thread works on copies of the path, cache folder and width, and touches no view; the
    // result goes to the main thread. The inner lambda is mutable because it moves the pages out
    // of its own capture.
    std::thread([path, cache, widthPixels, shown] {
        auto pages = graphics::renderDocumentPages(path, cache, widthPixels);
        foundation::dispatchMain([shown, pages = std::move(pages)]() mutable { shown(std::move(pages)); });
    }).detach();
}

void MeetingSharing::ShowMoreMenu() {
    OPenTMenu();
}

void MeetingSharing::OPenTMenu() {
    // The icon menu of the more row: photos, a web page, and Dropbox when a Dropbox client is set.
    std::vector<std::string> items{ui::localized("photos"), ui::localized("Share Web")};
    // Dropbox comes last so that photos and the web page keep the indexes 0 and 1, which
    // clickedButtonAtIndex() relies on, whether or not it is offered.
    if (DropboxHost::shared()) items.push_back(ui::localized("Dropbox"));
    auto sheet = ui::ActionSheet::create({}, this, ui::localized("Cancel"), {}, items);
    sheet->setPresenter(*this);
    sheet->showInView(screen_.view());
}

void MeetingSharing::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Cancel is ruled out first, so that whatever index the sheet gives it is not taken for one of
    // the items.
    if (index == sheet.cancelButtonIndex()) return;
    if (isPanelOpen()) loadMenuFileLocal();
    if (index == 0)
        getPhoto();
    else if (index == 1)
        openWeb();
    else if (index == 2)
        handleDropBox();
}

void MeetingSharing::handleDropBox() {
    auto host = DropboxHost::sharedPtr();
    if (!host) return;
    if (!host->isLinked()) {
        // The sign-in comes first, in the browser; the picker opens on the next Dropbox once linked.
        // Another tap while it waits starts no second one.
        if (isSigningInToDropbox()) return;
        // A thread that has finished stays joinable until joined, and assigning over a joinable
        // std::thread ends the program.
        if (dropboxSignIn_.joinable()) dropboxSignIn_.join();
        // Each sign-in gets a fresh flag, set before its thread starts. The thread shares
        // ownership of flag and host and does not use this object.
        auto returned = dropboxSignedIn_ = std::make_shared<std::atomic<bool>>(false);
        dropboxSignIn_ = std::thread([host, returned] {
            host->link();
            *returned = true;
        });
        return;
    }
    dropboxPicker_ = std::make_shared<DBDownloadFile>();
    screen_.presentViewController(std::make_shared<ui::NavigationController>(dropboxPicker_), true);
}

// Blocks the caller until the sign-in thread has ended, and returns at once when there is none to
// join. Without a host it can only wait for the flag.
void MeetingSharing::endDropboxSignIn() {
    if (!dropboxSignIn_.joinable()) return;
    // The sign-in may not have begun to wait yet, when a cancel finds nothing to end: asked again
    // until it has returned.
    auto host = DropboxHost::sharedPtr();
    while (!*dropboxSignedIn_) {
        if (host) host->cancelSignIn();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    dropboxSignIn_.join();
}

void MeetingSharing::getPhoto() {
    if (!ui::ImagePickerController::isSourceTypeAvailable(
            ui::ImagePickerControllerSourceType::SavedPhotosAlbum))
        return;
    picker_ = std::make_shared<ui::ImagePickerController>();
    picker_->setSourceType(ui::ImagePickerControllerSourceType::PhotoLibrary);
    picker_->setAllowsEditing(false);
    picker_->setDelegate(this);
    screen_.presentViewController(picker_, true);
}

void MeetingSharing::didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                   const ui::ImagePickerMediaInfo& info) {
    // The picker closes whatever was chosen; anything but an image then ends here, and the overlay
    // keeps what it had.
    picker.dismissViewController(true);
    if (info.mediaType != "public.image") return;
    removeallsubview();
    imgView_->setFrame(viewWS_->frame());
    imgView_->setImage(info.originalImage);
    viewWS_->addSubview(imgView_);
    viewWS_->addSubview(makeBack({2, 0, 60, 60}, 30, &MeetingSharing::hideImage));
    showWorkSurface();
}

void MeetingSharing::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.dismissViewController(true);
}

// The image view is detached as well as the overlay, but both stay owned here for the next photo.
void MeetingSharing::hideImage() {
    imgView_->removeFromSuperview();
    viewWS_->removeFromSuperview();
}

void MeetingSharing::openWeb() {
    removeallsubview();
    auto back = makeBack({0, 15, 60, 40}, 5, &MeetingSharing::hideweb);
    txtf_->setText(kDefaultStartPage);
    const auto bounds = screen_.view()->bounds();
    // Starts at 56 to leave the row above free for Back and the address field, which both reach
    // from 15 to 55.
    movieShow_->setFrame({0, 56, bounds.width(), 508});
    movieShow_->loadURL(txtf_->text());
    viewWS_->addSubview(movieShow_);
    viewWS_->addSubview(back);
    viewWS_->addSubview(txtf_);
    showWorkSurface();
}

bool MeetingSharing::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    // Loads the text as typed into the same web view; the overlay and its Back button stay as
    // openWeb() set them up.
    movieShow_->loadURL(field.text());
    return true;
}

void MeetingSharing::hideweb() {
    movieShow_->removeFromSuperview();
    viewWS_->removeFromSuperview();
}

// Counterpart of recordCompleted(), which puts the web view straight on the page: there is no
// overlay to take down, unlike in hideweb().
void MeetingSharing::hidemovide() {
    movieShow_->removeFromSuperview();
}

void MeetingSharing::recordCompleted() {
    const std::string docs = foundation::documentsDirectory();
    movieShow_->setFrame(screen_.view()->bounds());
    // The second argument is the base address against which the relative source name is resolved,
    // so the video is found in the documents folder.
    movieShow_->loadHTMLString("<video controls> <source src=\"mannewapi.mp4\"> </video>",
                               "file://" + docs + "/mannewapi.mp4");
    screen_.view()->addSubview(movieShow_);
}

} // namespace zavrel::call
