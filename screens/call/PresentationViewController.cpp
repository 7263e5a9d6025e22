/*
 * Fetches a presented PDF, shows it in the page view and lets the presenter turn its pages.
 * initWithEvent binds a viewer to party, URL and meeting and starts load, whose worker thread
 * fetches and opens the file and hands the result to opened on the main thread. Page turns come in
 * through onHistoryEvent or setEvent, pass the checks on presenter and meeting, and end in
 * gotoPageByRemote and displayPageNumber. View and document may be ready in either order: opened
 * refreshes only a loaded view, and viewDidLoad reloads from whatever document is there.
 */
#include "screens/call/PresentationViewController.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/sip/NgnSMS.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLRequest.h"
#include "platform/graphics/PdfDocument.h"
#include "platform/ui/Ui.h"
#include "screens/call/PresentationModel.h"

namespace zavrel::call {

namespace {
// One slot behind both accessors, created on first use. It is null until setShared fills it, so
// callers test what shared() returns.
std::shared_ptr<PresentationHost>& sharedHost() {
    static std::shared_ptr<PresentationHost> host;
    return host;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    const std::string bb(b);
    return a.size() == bb.size() && std::equal(a.begin(), a.end(), bb.begin(), [](char x, char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
} // namespace

PresentationHost* PresentationHost::shared() {
    return sharedHost().get();
}
void PresentationHost::setShared(std::shared_ptr<PresentationHost> host) {
    sharedHost() = std::move(host);
}

// ---- FolvetViewController

FolvetViewController::FolvetViewController() {
    folvetView_ = std::make_shared<FolvetView>(ui::Rect(0, 0, 0, 0));
    // The desktop window stands upright: single pages until turned.
    folvetView_->setMode(0);
}

FolvetViewController::~FolvetViewController() = default;

// The normalised address is kept beside the raw party, because fromPresenter compares normalised
// forms. Without a host the raw party is used for both.
void FolvetViewController::setRemoteParty(const std::string& party) {
    remoteParty_ = party;
    auto* host = PresentationHost::shared();
    remotePartyUri_ = host ? host->makeValidSipUri(party) : party;
}

void FolvetViewController::willRotateToOrientation(bool landscape) {
    folvetView_->setMode(landscape ? 1 : 0);
}

bool FolvetViewController::gotoPageByRemote(unsigned index) {
    // A page past the end (another deck, a bad message) would leave the view on no page at all.
    const unsigned pages = folvetView_->numberOfPages();
    // While no pages are known the index is taken as it is, and opened sets it again once the
    // document is there.
    if (pages > 0 && index >= pages) {
        TSK_DEBUG_WARN("Presentation: page %u asked of a document of %u pages, not turned", index + 1, pages);
        return false;
    }
    folvetView_->setCurrentPageIndex(index);
    return true;
}

bool FolvetViewController::sendPresentationMessage(const std::string& uri, const std::string& body,
                                                   const std::string& contentType) {
    auto* host = PresentationHost::shared();
    return host && host->sendPresentationMessage(uri, body, contentType);
}

void FolvetViewController::loadView() {
    auto v = std::make_shared<ui::View>(ui::screenBounds());
    v->setBackgroundColor(ui::Color(0.2, 0.2, 0.2));
    folvetView_->setFrame(v->bounds());
    folvetView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    v->addSubview(folvetView_);
    setView(v);
}

void FolvetViewController::viewDidLoad() {
    // Source and delegate come before reloadData, so that the reload already reaches the overrides
    // of the derived class.
    folvetView_->setDataSource(this);
    folvetView_->setDelegate(this);
    folvetView_->reloadData();
}

// ---- PDFExampleViewController

std::string PDFExampleViewController::mediaFolder() {
    return foundation::documentsDirectory() + "/Quillstream/root/media/";
}

std::shared_ptr<PDFExampleViewController>
PDFExampleViewController::initWithEvent(const PresentationEvent& event) {
    auto viewer = std::make_shared<PDFExampleViewController>();
    const engine::NgnSMS body(event.body, event.contentType);
    viewer->setRemoteParty(event.remoteParty);
    viewer->mediaUrl_ = body.cmdValue();
    viewer->meetingId_ = body.meetingId();
    viewer->localMediaUrl_ = mediaFolder() + presentationFileName(viewer->mediaUrl_);
    // Last, because load copies the URL and the local path for its thread at once; what is set
    // afterwards would not reach the fetch.
    viewer->load();
    return viewer;
}

PDFExampleViewController::~PDFExampleViewController() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void PDFExampleViewController::load() {
    loading_ = true;
    loadError_.clear();
    // Copies for the worker thread, which must not read members that the main thread can change,
    // for instance through setEvent, or that go away with the viewer.
    const std::string url = mediaUrl_, local = localMediaUrl_;
    auto back = ui::tiedTo(*this, [this](std::shared_ptr<graphics::PdfDocument> pdf, std::string error) {
        opened(std::move(pdf), std::move(error));
    });
    // Fetching and opening block: never on the main thread.
    std::thread([url, local, back]() mutable {
        std::string error;
        std::error_code ec;
        // A file already in the folder is opened without a fetch. That is why both failures below
        // remove it: a half-written or unreadable file would otherwise be taken for the document
        // next time.
        if (!std::filesystem::exists(local, ec)) {
            std::filesystem::create_directories(std::filesystem::path(local).parent_path(), ec);
            foundation::URLRequest request;
            request.url = url;
            request.downloadPath = local;
            request.timeoutSeconds = 120;
            // Returning false cancels the request, so the limit also holds for a server that
            // announces no length or too small a one. This callback is what cancels here, hence
            // the message about size for Cancelled below. A body of exactly 67108864 bytes still
            // passes.
            request.progress = [](int64_t received, int64_t expected) {
                return received <= kMaxDocumentBytes && expected <= kMaxDocumentBytes;
            };
            const auto response = foundation::sendSynchronousRequest(request);
            if (!response.ok()) {
                std::filesystem::remove(local, ec);
                error = response.error == foundation::URLErrorKind::Cancelled
                            ? "the document is larger than the viewer takes"
                            : std::string(foundation::urlErrorKindName(response.error)) + ": " +
                                  response.errorMessage;
            }
        }
        std::shared_ptr<graphics::PdfDocument> pdf;
        if (error.empty()) {
            pdf = graphics::PdfDocument::open(local, &error);
            if (!pdf) std::filesystem::remove(local, ec); // not kept: a later try fetches it again
        }
        foundation::dispatchMain([back, pdf, error]() mutable { back(std::move(pdf), std::move(error)); });
    }).detach();
}

void PDFExampleViewController::opened(std::shared_ptr<graphics::PdfDocument> pdf, std::string error) {
    loading_ = false;
    loadError_ = pdf ? std::string() : error;
    // The peer's server or its file failed, not this program: a warning, and the screen says so.
    if (!pdf) {
        TSK_DEBUG_WARN("PDFExampleViewController: %s: %s", mediaUrl_.c_str(), error.c_str());
        if (isViewLoaded())
            ui::ProgressHUD::showErrorFor(*this, ui::localized("The document could not be opened"), 2);
    }
    pdf_ = std::move(pdf);
    // The cache's worker renders through its own hold on the document, never through this screen.
    const double scale = ui::scale();
    const unsigned add = addpage_;
    std::shared_ptr<graphics::PdfDocument> doc = pdf_;
    folvetView_->cache().setRenderer([doc, add, scale](unsigned index, ui::Size size) {
        return doc ? doc->render(int(index + add), size, scale) : ui::Image();
    });
    if (isViewLoaded()) {
        // The index is read before the reload and put back after it, so a page the presenter named
        // during the download is still the one shown. The title then follows the index the view
        // settled on, which facing mode may have made even.
        const unsigned index = folvetView_->currentPageIndex();
        folvetView_->reloadData();
        if (index) folvetView_->setCurrentPageIndex(index);
        displayPageNumber(folvetView_->currentPageIndex() + 1);
    }
}

void PDFExampleViewController::viewDidLoad() {
    addpage_ = 0;
    FolvetViewController::viewDidLoad();
    folvetView_->setBackgroundRendering(true);
    displayPageNumber(1);
    // The token tells whether the viewer still exists. The block tests it before touching any
    // member, since it holds only a bare pointer to the viewer.
    const auto life = lifetime();
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, engine::kNgnHistoryEventArgs_Name, [this, life](const foundation::Notification& n) {
            if (life.expired()) return;
            if (auto e = n.objectAs<engine::NgnHistoryEventArgs>())
                onHistoryEvent(e->eventId(), e->mediaType());
        });
}

unsigned PDFExampleViewController::numberOfPagesInFolvetView(FolvetView&) {
    return pdf_ ? unsigned(std::max(0, pdf_->pageCount())) : 0;
}

ui::Image PDFExampleViewController::renderPageAtIndex(unsigned index, ui::Size size) {
    return pdf_ ? pdf_->render(int(index + addpage_), size, ui::scale()) : ui::Image();
}

void PDFExampleViewController::folvetViewDidTurnToPageAtIndex(FolvetView&, unsigned index) {
    displayPageNumber(index + 1);
}

void PDFExampleViewController::displayPageNumber(unsigned n) {
    setTitle(presentationPageTitle(n, numberOfPagesInFolvetView(*folvetView_), folvetView_->mode() == 1,
                                   [](const std::string& s) { return ui::localized(s); }));
}

// Both sides go through makeValidSipUri, so two spellings of one user that it maps to the same
// address compare equal.
bool FolvetViewController::fromPresenter(const std::string& party) const {
    auto* host = PresentationHost::shared();
    return (host ? host->makeValidSipUri(party) : party) == remotePartyUri_;
}

void PDFExampleViewController::onHistoryEvent(long long eventId, int mediaType) {
    // Events without this bit leave before the host is asked for the stored message. What remains
    // must be incoming, from the presenter, a "GP" and of this meeting; an event that fails a test
    // is dropped without a log line, as the history reports other messages too.
    if (!(mediaType & 32)) return;
    auto* host = PresentationHost::shared();
    if (!host) return;
    const auto event = host->presentationEventWithId(eventId);
    if (!event || event->status != 2 || !fromPresenter(event->remoteParty)) return;
    const engine::NgnSMS body(event->body, event->contentType);
    if (body.cmdKey() != "GP" || body.meetingId() != meetingId_) return;
    if (auto index = presentationPageIndex(body.cmdValue()); index && gotoPageByRemote(*index))
        displayPageNumber(*index + 1);
}

void PDFExampleViewController::setEvent(const PresentationEvent& event) {
    const engine::NgnSMS body(event.body, event.contentType);
    if (!(body.smsKind() & engine::SMS_KIND_PRESENTATION)) return;
    // After a "DL" the checks on later "GP" bodies run against the new party and meeting.
    if (equalsIgnoringCase(body.cmdKey(), "DL")) {
        setRemoteParty(event.remoteParty);
        mediaUrl_ = body.cmdValue();
        meetingId_ = body.meetingId();
    } else if (equalsIgnoringCase(body.cmdKey(), "GP") && event.status == 2) {
        if (!fromPresenter(event.remoteParty)) {
            TSK_DEBUG_WARN("Presentation: a page turn from %s, not the presenter %s, refused",
                           event.remoteParty.c_str(), remoteParty_.c_str());
            return;
        }
        if (body.meetingId() != meetingId_) {
            TSK_DEBUG_INFO("Not current pdf conference message, current conference: %s, message: %s",
                           meetingId_.c_str(), body.meetingId().c_str());
            return;
        }
        // The value counts from 1 and the index from 0: "5" turns to index 4 and the title is set
        // with 5 again. A value such as "0" or "x" gives no index and leaves the page alone.
        if (auto index = presentationPageIndex(body.cmdValue()); index && gotoPageByRemote(*index))
            displayPageNumber(*index + 1);
    }
}

} // namespace zavrel::call
