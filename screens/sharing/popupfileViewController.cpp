/*
 * Lists the office files of the documents folder and uploads a tapped one to Google Drive for the
 * group. A tap leads to upload(), which reads the file and hands the bytes to a detached thread;
 * the result comes back through dispatchMain, so the screen's own fields are touched on the main
 * thread alone. What both sides share is an atomic cancel flag, made anew for each upload.
 * Cancelling sets the flag and frees the screen at once, while the worker notices it between
 * steps. Closing a result alert, good or bad, dismisses the screen; closing the wait alert does
 * not.
 */
#include "screens/sharing/popupfileViewController.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "screens/sharing/DocumentPicture.h"
#include "screens/sharing/GroupDocumentRow.h"

namespace zavrel::sharing {

namespace {

constexpr const char* kCellIdentifier = "cellID";

// The whole file, or none when it cannot be read (a 0-byte upload would pass for a document).
std::optional<std::string> readWholeFile(const std::string& path) {
    std::error_code ec;
    // loaddata() picks entries by name alone, so a directory called "a.docx" could reach this
    // point; it is refused here as unreadable.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    // An empty file inserts nothing, which sets failbit on bytes and not on in, so the result is
    // an empty string rather than none.
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

// Each flag starts false, so an exit at whatever step counts as failure without further
// bookkeeping.
struct UploadOutcome {
    bool uploaded = false, permitted = false, registered = false;
    bool complete() const { return uploaded && permitted && registered; }
};

} // namespace

popupfileViewController::popupfileViewController(std::shared_ptr<DriveUploadHost> host)
    : host_(std::move(host)) {}

// The result alert holds this screen as its delegate and may outlive it, so the link is cut first.
// A worker still running has its own share of the flag and of the host, and learns from the flag
// that nobody waits for it.
popupfileViewController::~popupfileViewController() {
    if (result_) result_->setDelegate(nullptr);
    if (uploading_ && cancelled_) {
        *cancelled_ = true;
        host_->cancelSignIn();
    }
}

void popupfileViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

void popupfileViewController::viewDidLoad() {
    ui::View& root = *view();
    const ui::Rect bounds = root.bounds();
    // The title is read once, here, so groupname must be set before the view loads; upload() reads
    // it again for the registration.
    navigationItem().setTitle(groupname);
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::localized("Back"), ui::BarButtonItemStyle::Plain, ui::tiedTo(*this, [this] { Back(); })));
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::BarButtonSystemItem::Refresh, ui::tiedTo(*this, [this] { Refresh(); })));
    bar_ = std::make_shared<ui::NavigationBar>();
    bar_->setFrame(ui::Rect(0, 0, bounds.width(), kBarHeight));
    bar_->showItem(&navigationItem(), "", nullptr);
    root.addSubview(bar_);
    // The table takes what the bar leaves: with a height of 480 it starts at 44 and is 436 tall.
    table_ = std::make_shared<ui::TableView>(
        ui::Rect(0, kBarHeight, bounds.width(), bounds.height() - kBarHeight), ui::TableViewStyle::Plain);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setRowHeight(52);
    root.addSubview(table_);
    loaddata();
    host_->setSignInScreen(std::static_pointer_cast<ui::ViewController>(shared_from_this()));
}

// An upload that ran to its end has cleared uploading_ before its result alert closes the screen,
// so nothing is cancelled then.
void popupfileViewController::viewDidDisappear(bool) {
    // Nothing is shown over this screen (its alerts are no screens): out of sight, it has gone.
    if (!uploading_) return;
    TSK_DEBUG_INFO("Upload screen closed: the upload is given up");
    cancelUpload();
}

void popupfileViewController::loaddata() {
    nfile_.clear();
    std::error_code ec;
    // A missing or unreadable folder sets ec and gives an empty list; an error midway keeps the
    // names found so far.
    for (auto it = std::filesystem::directory_iterator(host_->documentsFolder(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (cloud::isOfficeFileName(name)) nfile_.push_back(it->path().string());
    }
    // The folder's own order differs between filesystems: by name, the same list everywhere.
    std::sort(nfile_.begin(), nfile_.end());
}

void popupfileViewController::Refresh() {
    loaddata();
    table_->reloadData();
}

void popupfileViewController::Back() {
    dismissViewController(true);
}

std::string popupfileViewController::titleForHeaderInSection(ui::TableView&, int) {
    return ui::localized("Select file upload");
}

ui::TableViewCellPtr popupfileViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, kCellIdentifier);
    // A row outside the list gives an empty name. Text and image are both set every time, since a
    // reused cell still carries those of its former row.
    const std::string name = ip.row >= 0 && size_t(ip.row) < nfile_.size()
                                 ? std::filesystem::path(nfile_[size_t(ip.row)]).filename().string()
                                 : "";
    cell->textLabel()->setText(name);
    cell->imageView()->setImage(documentPicture(documentPictureName(name)));
    return cell;
}

void popupfileViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, false);
    if (ip.row >= 0) upload(size_t(ip.row));
}

void popupfileViewController::upload(size_t row) {
    if (uploading_ || row >= nfile_.size()) return;
    const std::string path = nfile_[row];
    const std::string title = std::filesystem::path(path).filename().string();
    // Reading comes before uploading_ is set and the wait is shown, so a failure here has nothing
    // to undo.
    auto bytes = readWholeFile(path);
    if (!bytes) {
        TSK_DEBUG_WARN("Upload of %s: the file cannot be read", title.c_str());
        showAlert(ui::localized("Upload File"), ui::localized("Sorry, an error occurred!"));
        return;
    }
    uploading_ = true;
    // A fresh flag for each upload: if A is cancelled and B started, A's late result still sees
    // its own flag set and leaves B's wait alone.
    auto cancelled = cancelled_ = std::make_shared<std::atomic<bool>>(false);
    showWaitIndicator(ui::localized("Uploading file"));
    DocumentRegistration registration;
    registration.name = title;
    registration.owner = host_->userName();
    registration.groupKey = groupname;
    registration.fileSize = int64_t(bytes->size());
    auto host = host_;
    auto done = ui::tiedTo(*this, [this, cancelled](UploadOutcome outcome) {
        if (*cancelled) return; // given up: the screen has moved on, perhaps to another upload
        uploading_ = false;
        if (wait_ && wait_->isVisible()) wait_->dismissWithClickedButtonIndex(0, true);
        wait_.reset();
        showAlert(ui::localized("Upload File"), outcome.complete()
                                                    ? ui::localized("complete!")
                                                    : ui::localized("Sorry, an error occurred!"));
    });
    // The sign-in (when needed) and the three exchanges run in turn off the main thread; the screen
    // hears once, at the end.
    std::thread([host, bytes = std::move(*bytes), registration, done, cancelled]() mutable {
        UploadOutcome outcome;
        // Moves done away and copies outcome as it stands, so it may run only once on a path,
        // after the last change to outcome.
        auto finish = [&] { foundation::dispatchMain([done = std::move(done), outcome] { done(outcome); }); };
        auto drive = host->driveClient();
        if (*cancelled) return finish();
        cloud::DriveResult uploaded;
        if (drive) uploaded = drive->insertFile(registration.name, bytes);
        // A refused token is renewed once.
        if (drive && uploaded.status == 401) {
            // Having no renewed client empties drive, so the failure branch below logs missing
            // authorisation instead of the 401. A second 401 is not retried.
            drive = host->refreshedDriveClient();
            if (drive) uploaded = drive->insertFile(registration.name, bytes);
        }
        // insertFile() is not interrupted by a cancel; a file that arrived meanwhile stays in
        // Drive, but is neither opened to others nor registered.
        if (*cancelled) {
            TSK_DEBUG_INFO("Upload of %s given up: %s", registration.name.c_str(),
                           drive && uploaded.ok() ? "left unregistered" : "not uploaded");
            return finish();
        }
        if (drive && uploaded.ok() && uploaded.file) {
            TSK_DEBUG_INFO("File ID: %s", uploaded.file->id.c_str());
            outcome.uploaded = true;
            outcome.permitted = drive->insertPermission(uploaded.file->id).ok();
            registration.viewURL = uploaded.file->embedLink;
            registration.downloadURL = uploaded.file->alternateLink;
            registration.fileID = uploaded.file->id;
            // A document the others cannot open is not listed for them.
            auto server = outcome.permitted ? host->documentServer() : nullptr;
            // Needs the links and file ID filled in above. If the permission was refused, the
            // flags are true, false, false: complete() is false and the error alert appears,
            // though the file is in Drive.
            outcome.registered = server && server->registerDocument(registration).ok();
            if (!outcome.permitted)
                TSK_DEBUG_WARN("%s is not open to the group; it is not registered",
                               registration.name.c_str());
        } else {
            TSK_DEBUG_WARN("An error occurred: %s",
                           drive ? uploaded.error.c_str() : "no Drive authorisation");
        }
        finish();
    }).detach();
}

// The flag is set before cancelSignIn(), so a worker released from driveClient() finds it at its
// next check. Clearing uploading_ before the alert is dismissed makes a repeated call from that
// dismissal return at once.
void popupfileViewController::cancelUpload() {
    if (!uploading_ || !cancelled_) return;
    *cancelled_ = true;
    uploading_ = false;
    host_->cancelSignIn();
    if (wait_ && wait_->isVisible()) wait_->dismissWithClickedButtonIndex(wait_->cancelButtonIndex(), true);
    wait_.reset();
}

void popupfileViewController::showWaitIndicator(const std::string& title) {
    // No delegate is given, so willDismissWithButtonIndex() is not told of this alert and the list
    // stays open after Cancel.
    wait_ = ui::AlertView::create(title, ui::localized("Please wait..."), nullptr, ui::localized("Cancel"));
    wait_->onClick = ui::tiedTo(*this, [this](int) { cancelUpload(); });
    auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    spinner->setFrame(ui::Rect(0, 0, 37, 37));
    spinner->startAnimating();
    wait_->setContentView(spinner);
    wait_->setPresenter(*this);
    wait_->show();
}

void popupfileViewController::showAlert(const std::string& title, const std::string& message) {
    result_ = ui::AlertView::create(title, message, this, ui::localized("OK"));
    result_->setPresenter(*this);
    result_->show();
}

void popupfileViewController::willDismissWithButtonIndex(ui::AlertView& alert, int) {
    if (&alert == result_.get()) dismissViewController(true);
}

} // namespace zavrel::sharing
