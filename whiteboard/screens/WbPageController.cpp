/*
 * Keeps one page view in step with a list of documents. The view holds the live objects of the
 * page shown, and shownDocument_ and shownPage_ name the record they belong to; navigation saves
 * them there before it loads another page's record, then replays stored commands and runs the
 * hooks. Object pictures get their index and clear count on arrival, are fetched on worker
 * threads, and return to the main thread to be placed on the view or kept with their page.
 */
#include "whiteboard/screens/WbPageController.h"

#include <utility>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/pages/WbMediaCache.h"

namespace zavrel::whiteboard {

WbPageController::WbPageController(UIFGView& pad, WbFetch fetch) : pad_(pad), fetch_(fetch), pdf_(fetch) {
    pdf_.setPageWritten(ui::tiedTo(*this, [this](const std::string& id, int k) {
        // The page shown gets its image as soon as it is written.
        if (pad_.currentDocId() == id && pad_.currentPage() == k && !pad_.downloadItem()) pad_.redrawAll();
    }));
}

WbPageController::~WbPageController() {
    // The workers use fetch_ and downloadQueue_ through this, so they must end before the members
    // go. Destroying a thread not yet joined would also terminate the program. The wait lasts as
    // long as the fetches do.
    for (auto& d : downloads_)
        d.thread.join();
}

void WbPageController::handleChatMessageReceivedDocInfo(const WbDocInfo& info) {
    for (const auto& p : info.problems)
        TSK_DEBUG_WARN("whiteboard document information: %s", p.c_str());
    documents_.clear();
    // The view still holds objects of the old list. Without -1 here the navigation below would
    // save them into whatever new record has the same indexes.
    shownDocument_ = shownPage_ = -1;
    discardCachedImages();
    documents_.processNewDocument(info.baseId, info.baseId, info.basePageCount);
    // Must come before the navigation below, which ends by replaying the shown page's stored
    // commands from pageSync_.
    pageSync_.reset(info.synPageData, info.synCurrDocument, info.synCurrPage);
    for (const auto& pdf : info.pdfs) {
        getDocumentPdfFileWithString(pdf.request());
        processNewDocument(pdf.documentId, pdf.name, pdf.pageCount);
    }
    // The last argument is ignored; the draw index comes from the page's own record.
    processNavigationPage(info.currentDocument, info.currentPage, 10);
    if (dismissWaitingProess) dismissWaitingProess();
}

void WbPageController::processNewDocument(const std::string& documentId, const std::string& name,
                                          int pageCount) {
    documents_.processNewDocument(documentId, name, pageCount);
    if (navigated) navigated(); // the chooser's rows follow the list
}

void WbPageController::getDocumentPdfFileWithString(const std::vector<std::string>& request) {
    pdf_.LoadFromPDF(request, ui::Size{kPdfWidth, kPdfHeight}, [](const std::vector<ui::Image>& images) {
        TSK_DEBUG_INFO("image %zu ", images.size());
    });
}

void WbPageController::saveShownPage(bool leaving) {
    DocumentObj* d = documents_.document(shownDocument_);
    NSPageObj* page = d ? d->page(shownPage_) : nullptr;
    if (!page) return;
    page->drawIndex = pad_.getDrawIndex();
    page->startIndex = pad_.getStartIndex();
    // Lets clearsOf answer for this page while another one is shown.
    page->clears = pad_.mainPad().model().clearCount();
    // A page left gives its objects up: the page view gets the next page's right after.
    page->mTrackPath = leaving ? pad_.takeTrackPath() : pad_.getTrackPath();
}

void WbPageController::processNavigationPage(const std::string& documentId, int page, int /*drawIndex*/) {
    if (documents_.empty()) {
        if (documentsSynchronised) documentsSynchronised(); // what waits for the page goes on
        return;
    }
    auto at = documents_.locate(documentId, page);
    if (!at) {
        // Nothing to show, but what waited for the documents must not wait for ever.
        if (documentsSynchronised) documentsSynchronised();
        return;
    }
    // Must run before the shown indexes change, or the objects would land in the wrong record.
    // Navigating to the page already shown works too: its objects go into the record and come back
    // from it below.
    saveShownPage(true);
    documents_.setCurrent(at->first, at->second);
    shownDocument_ = at->first;
    shownPage_ = at->second;
    NSPageObj& record = *documents_.currentPage();
    pad_.setFrame(ui::Rect(0, 0, 900, 750));
    pad_.mainPad().setFrame(ui::Rect(0, 0, 900, 750));
    pad_.setDrawIndex(record.drawIndex);
    pad_.setStartIndex(record.startIndex);
    pad_.mainPad().model().setClearCount(record.clears);
    // Comes before the waiting pictures are placed, since their indexes count among this page's
    // objects.
    pad_.setTrackPath(record.mTrackPath);
    const DocumentObj& doc = *documents_.currentDocument();
    pad_.setCurrentDocId(doc.documentId);
    pad_.setCurrentPageId(documents_.currPage());
    // Each page shows its own background, not the last one downloaded.
    pad_.setDownloadItem(record.downloadItem);
    // Pictures that came while another page was shown take their places now.
    for (auto& [item, picture] : std::exchange(record.pendingPictures, {}))
        placeOnPad(item, std::move(picture));
    showMark();
    pad_.redrawAll();
    // Callers count pages from 1, the list from 0: page 3 is index 2 in the record and the view,
    // and goes out here as 3 again.
    doSynPageAtDoc(doc.documentId, documents_.currPage() + 1);
    if (navigated) navigated();
}

void WbPageController::doSynPageAtDoc(const std::string& documentId, int page) {
    pageSync_.doSynPageAtDoc(documentId, page, [this](const std::string& text) {
        if (doFrameProcess) doFrameProcess(text);
    });
    if (documentsSynchronised) documentsSynchronised();
}

void WbPageController::removePage(const std::string& documentId, int page) {
    auto at = documents_.locate(documentId, page);
    if (!at) return;
    const bool shownDoc = at->first == shownDocument_;
    // With -1 the save below finds no record, and the index correction further down does not
    // apply.
    if (shownDoc && at->second == shownPage_) shownPage_ = -1; // its objects go with it
    // Saved while the indexes still match the list.
    saveShownPage(false);
    documents_.removePage(documentId, page);
    // Pages behind the removed one move up: with index 4 shown and index 2 removed, the shown
    // record is now at 3.
    if (shownDoc && shownPage_ > at->second) --shownPage_;
    if (navigated) navigated();
}

void WbPageController::doNewPage() {
    if (!documents_.appendPage()) {
        if (documentsSynchronised) documentsSynchronised();
        return;
    }
    const DocumentObj& d = *documents_.currentDocument();
    // The page count is also the number of the page just added: a document of 3 pages becomes 4,
    // and page 4 is shown.
    processNavigationPage(d.documentId, d.numberOfPage(), 1);
}

void WbPageController::placePicture(const DownloadQueue& item) {
    if (item.isBackGround) {
        auto at = documents_.locate(item.documentId, item.pageIndex);
        if (!at) return;
        // Recorded even when another page is shown; navigation hands it to the view later.
        documents_.document(at->first)->page(at->second)->downloadItem = item;
        if (at->first == shownDocument_ && at->second == shownPage_) {
            pad_.setDownloadItem(item);
            pad_.setIsNeedDownload(true);
            pad_.redrawAll();
        }
        return;
    }
    // A picture takes its place among the page's objects when it comes, not when its bytes do: the
    // objects after it keep the indexes every member gives them.
    DownloadQueue placed = item;
    // A negative index means the command gave none, so the picture goes to the end: with 5 objects
    // on the page view it takes index 5.
    if (placed.atIndex < 0) placed.atIndex = pad_.getTrackCount();
    // Compared again when the bytes arrive. If the count was 2 here and a clear during the fetch
    // made it 3, the picture is dropped.
    placed.clears = clearsOf(item);
    downloadQueue_.append(placed);
    downloadImageInThread();
}

// The canvas has the live count of the page shown; its record is only as fresh as the last save. A
// page that cannot be found gives 0.
int WbPageController::clearsOf(const DownloadQueue& item) {
    auto at = documents_.locate(item.documentId, item.pageIndex);
    if (!at) return 0;
    if (at->first == shownDocument_ && at->second == shownPage_) return pad_.mainPad().model().clearCount();
    return documents_.document(at->first)->page(at->second)->clears;
}

void WbPageController::receivedMark(const WbRect& rect) {
    markRect_ = rect;
    markDocument_ = documents_.currDocument();
    markPage_ = documents_.currPage();
    pad_.mainPad().regionMark(rect);
}

void WbPageController::showMark() {
    const bool here = markDocument_ == documents_.currDocument() && markPage_ == documents_.currPage();
    // Passing an empty rectangle withdraws a mark left on the canvas by the previous page.
    pad_.mainPad().regionMark(here ? markRect_ : WbRect{});
}

void WbPageController::afterPageGet() {
    std::string document;
    const int page = pageSync_.takeSynCurrPage(&document);
    if (page < 1) return;
    // Only the list's current document changes. shownDocument_ stays, so the view's objects are
    // still saved to their own page when the navigation comes.
    documents_.setCurrentDocument(documents_.indexOfDocument(document));
    if (pageNavigation) pageNavigation(document, page);
}

void WbPageController::placeOnPad(const DownloadQueue& item, std::shared_ptr<const WbPicture> picture) {
    pad_.mainPad().model().addImagePath(
        std::move(picture),
        WbRect{double(item.imageX), double(item.imageY), double(item.imageWidth), double(item.imageHeight)},
        false, item.atIndex);
}

void WbPageController::downloadImageInThread() {
    // Joins only threads that have set their flag, so the main thread does not wait for a running
    // fetch.
    std::erase_if(downloads_, [](Download& d) {
        if (!*d.done) return false;
        d.thread.join();
        return true;
    });
    // Shared by the thread and its entry in downloads_, because the entry may move when the vector
    // grows.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    downloads_.push_back(
        {std::thread([this, finished,
                      done = ui::tiedTo(*this,
                                        [this](const DownloadQueue& item, const std::string& body) {
                                            // Looked up again because pages may have been added,
                                            // removed or turned during the fetch. A page that is
                                            // gone or an empty body drops the picture.
                                            auto at = documents_.locate(item.documentId, item.pageIndex);
                                            if (!at || body.empty()) return;
                                            if (clearsOf(item) != item.clears) {
                                                // Its page was cleared after it came, as every
                                                // member's page was.
                                                TSK_DEBUG_INFO("whiteboard picture %s not placed: its "
                                                               "page was cleared since",
                                                               item.imageName.c_str());
                                                return;
                                            }
                                            auto picture = std::make_shared<WbPicture>();
                                            picture->bytes = body;
                                            if (at->first == shownDocument_ && at->second == shownPage_)
                                                placeOnPad(item, std::move(picture));
                                            else
                                                documents_.document(at->first)
                                                    ->page(at->second)
                                                    ->pendingPictures.emplace_back(item, std::move(picture));
                                        })] {
             // Runs on the worker. The item and body are copied into the closure, since the
             // references need not outlast the callback.
             downloadQueue_.downloadImageInThread(
                 fetch_, [done](const DownloadQueue& item, const std::string& body) {
                     foundation::dispatchMain([done, item, body] { done(item, body); });
                 });
             *finished = true;
         }),
         finished});
}

} // namespace zavrel::whiteboard
