// The whiteboard screen's documents and pages over its page view: the document information applied,
// navigation between pages (the page left keeps its objects, the page shown gets its own objects and
// background), stored pages replayed once, pages added and removed, pictures placed, and the PDF page
// images rendered, the page shown redrawn when its image is written. Main thread; a document
// information read elsewhere is handed over with handleChatMessageReceivedDocInfo.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Object.h"
#include "whiteboard/pages/WbDocInfo.h"
#include "whiteboard/pages/WbDocuments.h"
#include "whiteboard/pages/WbDownloadQueue.h"
#include "whiteboard/pages/WbPageSync.h"
#include "whiteboard/pages/WbPdfPages.h"
#include "whiteboard/screens/UIFGView.h"

namespace zavrel::whiteboard {

class WbPageController : public ui::Object {
public:
    // PDF pages are drawn at this size in points (at scale 2).
    static constexpr double kPdfWidth = 650, kPdfHeight = 420;

    // `pad` is the screen's page view; it must outlive the controller.
    WbPageController(UIFGView& pad, WbFetch fetch = wbHttpFetch());
    ~WbPageController() override;

    // Hooks of the screen. doFrameProcess replays one stored relay text (as if the relay sent it);
    // documentsSynchronised runs after every navigation (the session goes live and releases what
    // waited); navigated tells the labels and the carousel; dismissWaitingProess ends the wait.
    std::function<void(const std::string& text)> doFrameProcess;
    std::function<void()> documentsSynchronised;
    std::function<void()> navigated;
    std::function<void()> dismissWaitingProess;
    // Asks the group for a page of a document (the "navi" request).
    std::function<void(const std::string& document, int page)> pageNavigation;

    // The document information: the documents rebuilt (base first, PDFs in the text's order), the
    // whiteboard's cached pictures discarded, the PDFs' pages rendered in the background, the base
    // pages' commands stored, and the group's page shown.
    void handleChatMessageReceivedDocInfo(const WbDocInfo& info);
    void processNewDocument(const std::string& documentId, const std::string& name, int pageCount);
    void getDocumentPdfFileWithString(const std::vector<std::string>& request);
    // Shows page `page` (from 1) of the document; a page outside it is ignored (logged).
    void processNavigationPage(const std::string& documentId, int page, int drawIndex);
    void doSynPageAtDoc(const std::string& documentId, int page);
    void removePage(const std::string& documentId, int page);
    // A new page at the end of the current document, then shown.
    void doNewPage();
    // A picture of an image command: a background is the page's own from now on (shown when its page
    // is); an object is fetched through the download queue and placed on its page, at once when that
    // page is shown, else kept with the page until it is.
    void placePicture(const DownloadQueue& item);
    // After a stored page list arrived: the group's page from the document information, if still
    // pending, becomes current and is asked for once.
    void afterPageGet();
    // A mark from the group: it belongs to the page shown when it came, shows only on that page and
    // shows again when that page does. A zero rectangle withdraws it.
    void receivedMark(const WbRect& rect);
    const WbRect& markRect() const { return markRect_; }

    WbDocuments& documents() { return documents_; }
    WbPageSync& pageSync() { return pageSync_; }
    WbDownloadQueue& downloadQueue() { return downloadQueue_; }
    WbPdfRenderer& pdfRenderer() { return pdf_; }
    UIFGView& getCurrenPad() { return pad_; }
    size_t downloadThreadsHeld() const { return downloads_.size(); }

private:
    // The objects and indexes of the page shown into its record; `leaving`: the page view gives them up.
    void saveShownPage(bool leaving);
    void downloadImageInThread();
    // A fetched picture among the page view's objects at its place.
    void placeOnPad(const DownloadQueue& item, std::shared_ptr<const WbPicture> picture);
    // The clear count of the item's page now (the canvas's for the page shown).
    int clearsOf(const DownloadQueue& item);
    void showMark();

    UIFGView& pad_;
    WbFetch fetch_;
    WbDocuments documents_;
    WbPageSync pageSync_;
    WbDownloadQueue downloadQueue_;
    WbPdfRenderer pdf_;
    // The record the page view's objects belong to: (document index, page index), -1 for none.
    int shownDocument_ = -1, shownPage_ = -1;
    WbRect markRect_;
    int markDocument_ = -1, markPage_ = -1;
    struct Download {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Main thread only; finished ones are released when the next starts, the rest joined at destruction.
    std::vector<Download> downloads_;
};

} // namespace zavrel::whiteboard
