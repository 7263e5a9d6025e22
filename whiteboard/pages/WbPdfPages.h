// A PDF document's pages as page images: the files of its file list fetched and read in order, each
// page drawn into "local_<id>_<k>" (k from 0) in the whiteboard's folder, fitted into the render size
// with its aspect kept, at scale 2. Several files form one document: their pages follow one another
// with a running page offset (no joined file is written). A page whose image exists is not drawn
// again; pages past the document's end are written as blank images.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "whiteboard/pages/NSPageObj.h"

namespace zavrel::whiteboard {

struct WbPdfRender {
    std::vector<ui::Image> images; // drawn in this run, in page order
    std::vector<int> written;      // their page indexes (from 0)
};

// The work of one request (id, page count, file list), on the calling thread. onPage hears each page
// index whose image file was written, as it is written. stop, when set, ends the work between pages.
WbPdfRender renderPdfPages(const std::vector<std::string>& request, ui::Size size, const WbFetch& fetch,
                           const std::function<void(int)>& onPage = {},
                           const std::atomic<bool>* stop = nullptr);

// Runs requests, each on a thread of its own. Results reach the main thread; nothing reaches it
// after the renderer is destroyed (which ends and joins the threads).
class WbPdfRenderer {
public:
    using Callback = std::function<void(const std::vector<ui::Image>& images)>;
    // On the main thread for each page image written: the document id and the page index.
    using PageWritten = std::function<void(const std::string& documentId, int pageIndex)>;

    explicit WbPdfRenderer(WbFetch fetch = wbHttpFetch());
    ~WbPdfRenderer();
    WbPdfRenderer(const WbPdfRenderer&) = delete;
    WbPdfRenderer& operator=(const WbPdfRenderer&) = delete;

    void setPageWritten(PageWritten f);
    // Starts the request and returns at once; callback runs on the main thread when it ends.
    void LoadFromPDF(const std::vector<std::string>& request, ui::Size size, Callback callback);
    // Requests still running.
    int running() const { return running_; }
    // Threads held: those running and those finished since the last request started.
    size_t threadsHeld();

private:
    WbFetch fetch_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    // Read on the main thread when a result arrives; null once the renderer is gone.
    std::shared_ptr<PageWritten*> pageWritten_;
    PageWritten pageWrittenFn_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex threadsMutex_;     // guards threads_
    std::vector<Worker> threads_; // finished ones are released when the next starts
    std::atomic<int> running_{0};
};

} // namespace zavrel::whiteboard
