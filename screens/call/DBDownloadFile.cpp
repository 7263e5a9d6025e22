/*
 * Shows one Dropbox folder as a table, saves its files locally and opens shareable links in a web
 * pane laid over the list. Listing, download, link and relink take the same path: the current host
 * is copied, pending_ is raised, the blocking call runs in a worker lambda, and a second lambda
 * lowers pending_ and handles the result. The workers get copies of the host and the strings, so
 * they read no member of the controller. Failures of the first three meet in failed(), where an
 * expired token leads to a relink and then a new listing.
 */
#include "screens/call/DBDownloadFile.h"

#include <algorithm>
#include <filesystem>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/WebAddress.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/call/PresentationModel.h"
#include "screens/shell/OffMainThread.h"

namespace zavrel::call {

namespace {
// The one slot behind shared, sharedPtr and setShared, returned by reference so that setShared can
// replace what it holds.
std::shared_ptr<DropboxHost>& sharedHost() {
    static std::shared_ptr<DropboxHost> host;
    return host;
}
constexpr int kRelinkTag = 7101;
} // namespace

// The raw pointer does not keep the host alive; work that outlasts the call takes sharedPtr
// instead.
DropboxHost* DropboxHost::shared() {
    return sharedHost().get();
}
std::shared_ptr<DropboxHost> DropboxHost::sharedPtr() {
    return sharedHost();
}
void DropboxHost::setShared(std::shared_ptr<DropboxHost> host) {
    sharedHost() = std::move(host);
}

std::string DBDownloadFile::libraryFolder() {
    // The trailing slash matters: downloadFileFromDropBox appends the file name directly.
    return foundation::documentsDirectory() + "/Library/";
}

DBDownloadFile::~DBDownloadFile() = default;

void DBDownloadFile::loadView() {
    auto v = std::make_shared<ui::View>(ui::screenBounds());
    v->setBackgroundColor(ui::Color::white());
    tbDownload_ = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    tbDownload_->setFrame(v->bounds());
    tbDownload_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    v->addSubview(tbDownload_);
    emptyLabel_ = std::make_shared<ui::Label>(ui::Rect(20, 120, v->bounds().width() - 40, 60));
    emptyLabel_->setTextAlignment(ui::TextAlignment::Center);
    emptyLabel_->setNumberOfLines(0);
    emptyLabel_->setTextColor(ui::Color(0.5, 0.5, 0.5));
    emptyLabel_->setHidden(true);
    v->addSubview(emptyLabel_);
    setView(v);
}

void DBDownloadFile::viewDidLoad() {
    setTitle("Dropbox");
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::localized("Back"), ui::BarButtonItemStyle::Plain, [this] { back(); }));
    tbDownload_->setDataSource(this);
    tbDownload_->setDelegate(this);
    ui::ProgressHUD::showFor(*this);
    fetchAllDropboxData();
}

void DBDownloadFile::fetchAllDropboxData() {
    auto host = DropboxHost::sharedPtr();
    if (!host) return;
    // A counter, not a flag: with a listing and a download both running it is 2, and isBusy stays
    // true until both have ended.
    ++pending_;
    struct Listed {
        cloud::DropboxResult result;
        std::vector<cloud::DropboxEntry> entries;
    };
    const std::string path = loadData;
    screens::runOffMainThread<Listed>(
        *this,
        [host, path] {
            Listed l;
            l.result = host->listFolder(path, &l.entries);
            return l;
        },
        [this](Listed l) {
            --pending_;
            ui::ProgressHUD::dismissFor(*this);
            // A failed listing also clears the rows of an earlier one, so the message does not lie
            // over stale entries.
            marrDownloadData_ = l.result.ok() ? std::move(l.entries) : std::vector<cloud::DropboxEntry>{};
            tbDownload_->reloadData();
            // An empty list reads as an empty folder: a failure says that it failed.
            listingError_ =
                l.result.ok() ? std::string() : ui::localized("The Dropbox folder could not be listed.");
            emptyLabel_->setText(listingError_);
            emptyLabel_->setHidden(listingError_.empty());
            if (!l.result.ok()) failed(l.result, listingError_);
        });
}

void DBDownloadFile::btnDownloadPress(const std::string& path) {
    ui::ProgressHUD::showFor(*this);
    downloadFileFromDropBox(path);
}

void DBDownloadFile::downloadFileFromDropBox(const std::string& path) {
    auto host = DropboxHost::sharedPtr();
    if (!host) return;
    ++pending_;
    // Under the path's last component, kept inside the Library folder.
    std::string name = safeBaseFileName(path);
    if (name.empty()) name = "download";
    const std::string destination = libraryFolder() + name;
    screens::runOffMainThread<cloud::DropboxResult>(
        *this,
        [host, path, destination] {
            std::error_code ec;
            // An existing folder is no error, and with the error_code form a file system failure
            // does not throw on the worker.
            std::filesystem::create_directories(libraryFolder(), ec);
            return host->download(path, destination);
        },
        [this](cloud::DropboxResult result) {
            --pending_;
            ui::ProgressHUD::dismissFor(*this);
            if (result.ok()) {
                ui::AlertView::create("", ui::localized("File downloaded successfully."), nullptr,
                                      ui::localized("Ok"))
                    ->show();
            } else {
                failed(result, result.error);
            }
        });
}

// Asks for the row's shareable link, for a folder just as for a file, and leaves opening it to
// showLink.
void DBDownloadFile::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    // With 3 entries rows 0 to 2 pass; the negative test comes before the cast to an unsigned
    // type.
    if (ip.row < 0 || size_t(ip.row) >= marrDownloadData_.size()) return;
    auto host = DropboxHost::sharedPtr();
    if (!host) return;
    ++pending_;
    const std::string path = marrDownloadData_[size_t(ip.row)].path;
    struct Linked {
        cloud::DropboxResult result;
        std::string url;
    };
    screens::runOffMainThread<Linked>(
        *this,
        [host, path] {
            Linked l;
            l.result = host->sharedLink(path, &l.url);
            return l;
        },
        [this](Linked l) {
            --pending_;
            if (l.result.ok()) {
                TSK_DEBUG_INFO("link is %s", l.url.c_str());
                showLink(l.url);
            } else {
                TSK_DEBUG_WARN("%s", l.result.error.c_str());
                failed(l.result, ui::localized("The shareable link could not be made."));
            }
        });
}

void DBDownloadFile::showLink(const std::string& url) {
    if (!foundation::isWebAddress(url)) {
        TSK_DEBUG_WARN("Dropbox: a shareable link that is not a web page was not opened");
        failed({}, ui::localized("The shareable link could not be made."));
        return;
    }
    // The pane is built for the first link and reused for later ones. In a view 320 wide and 480
    // high the button starts at x 250, ending 10 short of the edge, and the web view takes the 436
    // below the bar; std::max keeps that height from going negative in a view lower than the bar.
    if (!linkPane_) {
        const ui::Rect bounds = view()->bounds();
        constexpr double kBar = 44;
        linkPane_ = std::make_shared<ui::View>(bounds);
        linkPane_->setBackgroundColor(ui::Color(0.97, 0.97, 0.97));
        // One "Hide" button for the pane, however many links it shows. It sits on a bar above the
        // page: the browser engine's window covers whatever lies over the web view itself.
        auto hide = std::make_shared<ui::Button>(ui::Rect(bounds.width() - 70, 7, 60, 30));
        hide->setTitle(ui::localized("Hide"));
        hide->setTitleColor(ui::Color(0, 0.478, 1));
        hide->setBackgroundColor(ui::Color(1, 1, 1, 0.9));
        hide->setCornerRadius(6);
        hide->setTag(kHideTag);
        hide->addTarget(
            *this, [this] { hidWebView(); }, ui::TouchUpInside);
        linkPane_->addSubview(hide);
        reader_ = std::make_shared<ui::ScriptedWebView>(
            ui::Rect(0, kBar, bounds.width(), std::max(0.0, bounds.height() - kBar)));
        // Set before the first loadURL, so that webViewShouldStartLoad is in place when loading
        // starts.
        reader_->setDelegate(this);
        linkPane_->addSubview(reader_);
    }
    reader_->loadURL(url);
    // hidWebView takes the pane out of the view but linkPane_ keeps it alive, so it has to be
    // added again for the next link.
    view()->addSubview(linkPane_);
}

bool DBDownloadFile::webViewShouldStartLoad(ui::ScriptedWebView&, const std::string& url,
                                            ui::ScriptedNavigationType) {
    if (foundation::isWebAddress(url)) return true;
    TSK_DEBUG_WARN("Dropbox: the link's view refused a page that is not on the web");
    return false;
}

void DBDownloadFile::hidWebView() {
    if (linkPane_) linkPane_->removeFromSuperview();
}

void DBDownloadFile::back() {
    // Does nothing for a controller that is neither presented nor in a navigation controller.
    if (presentingViewController() || navigationController()) dismissViewController(true);
}

void DBDownloadFile::failed(const cloud::DropboxResult& result, const std::string& message) {
    // An expired token replaces the caller's message with the relink question; that alert is the
    // only one here with a delegate, so its answer reaches clickedButtonAtIndex.
    if (result.expiredToken) {
        auto alert = ui::AlertView::create(ui::localized("Dropbox Session Ended"),
                                           ui::localized("Do you want to relink?"), this,
                                           ui::localized("Cancel"), {ui::localized("Relink")});
        alert->setTag(kRelinkTag);
        alert->show();
        return;
    }
    ui::AlertView::create("", message, nullptr, ui::localized("Ok"))->show();
}

void DBDownloadFile::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (alert.tag() != kRelinkTag || index == alert.cancelButtonIndex()) return;
    auto host = DropboxHost::sharedPtr();
    if (!host) return;
    ++pending_;
    screens::runOffMainThread<bool>(
        *this, [host] { return host->relink(); },
        [this](bool linked) {
            --pending_;
            // Only the folder is listed again; a download or link that met the expired token has
            // to be asked for anew.
            if (linked) fetchAllDropboxData();
        });
}

int DBDownloadFile::numberOfRowsInSection(ui::TableView&, int) {
    return int(marrDownloadData_.size());
}

ui::TableViewCellPtr DBDownloadFile::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    // No range check: the row count comes from this same vector, so the table has to be reloaded
    // whenever the vector changes, as the listing does.
    const auto& entry = marrDownloadData_[size_t(ip.row)];
    cell->textLabel()->setText(entry.filename);
    if (entry.isDirectory) {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        // Cells are reused, so both branches set both accessory properties; otherwise a folder
        // could show the download button of the file that had the cell before.
        cell->setAccessoryView(nullptr);
    } else {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
        // A new button for each file cell, so that its action holds this row's path and not one
        // from the cell's former row.
        auto btnIcon = std::make_shared<ui::Button>(ui::Rect(0, 0, 36, 36));
        btnIcon->setImage(ui::Image::icon("document-save-symbolic", 22));
        const std::string path = entry.path;
        btnIcon->addTarget(
            *this, [this, path] { btnDownloadPress(path); }, ui::TouchUpInside);
        cell->setAccessoryView(btnIcon);
    }
    return cell;
}

} // namespace zavrel::call
