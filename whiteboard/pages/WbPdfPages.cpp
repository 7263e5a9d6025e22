/*
 * Draws a document's PDF pages to image files on background threads and reports back on the main
 * thread. LoadFromPDF() starts a thread per request; there renderPdfPages() checks the request,
 * opens the listed files and writes the pages that have no image yet. Results posted to the main
 * thread look at a shared pointer there, which the destructor sets to null, so late ones do
 * nothing. A shared stop flag lets the destructor cut the work short before it joins the threads.
 */
#include "whiteboard/pages/WbPdfPages.h"

#include <algorithm>
#include <optional>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/PdfDocument.h"
#include "platform/ui/Graphics.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/WbCommand.h"
#include "whiteboard/pages/WbFileList.h"

namespace zavrel::whiteboard {

namespace {

constexpr double kScale = 2;

// Each file of the list, read in order; a file that cannot be fetched or read is left out, so the
// pages after it move forward.
std::vector<std::unique_ptr<graphics::PdfDocument>> openFiles(const WbFileList& list, const WbFetch& fetch,
                                                              const std::atomic<bool>* stop) {
    std::vector<std::unique_ptr<graphics::PdfDocument>> files;
    for (size_t i = 0; i < list.links.size(); ++i) {
        // Looked at between files only: a fetch already running is finished first, and the files
        // opened so far are still returned.
        if (stop && *stop) break;
        if (list.links[i].empty()) {
            TSK_DEBUG_WARN("whiteboard PDF file %zu has no link", i);
            continue;
        }
        const std::string url = pdfLink(list.links[i]);
        std::string body;
        if (!fetch || !fetch(url, body) || body.empty()) {
            TSK_DEBUG_WARN("whiteboard PDF file %zu not fetched: %s", i, url.c_str());
            continue;
        }
        std::string error;
        auto doc = graphics::PdfDocument::fromData(std::vector<uint8_t>(body.begin(), body.end()), &error);
        if (!doc) {
            TSK_DEBUG_WARN("whiteboard PDF file %zu not read (%s): %s", i, error.c_str(), url.c_str());
            continue;
        }
        files.push_back(std::move(doc));
    }
    return files;
}

// Page k of the joined document drawn centred into the render size; blank past the end.
ui::Image drawPage(const std::vector<std::unique_ptr<graphics::PdfDocument>>& files, int k, ui::Size size) {
    ui::ImageContext context(size, kScale, false);
    for (const auto& f : files) {
        // k counts down past each file: with files of 3 and 2 pages, k = 4 becomes 1, the second
        // page of the second file. k = 5 runs past both and the image stays blank.
        if (k >= f->pageCount()) {
            k -= f->pageCount();
            continue;
        }
        ui::Image page = f->render(k, size, kScale);
        if (!page.isNull()) {
            const ui::Size s = page.size();
            context.context().drawImage(
                page, ui::Rect((size.width - s.width) / 2, (size.height - s.height) / 2, s.width, s.height));
        }
        break;
    }
    return context.image();
}

} // namespace

WbPdfRender renderPdfPages(const std::vector<std::string>& request, ui::Size size, const WbFetch& fetch,
                           const std::function<void(int)>& onPage, const std::atomic<bool>* stop) {
    WbPdfRender result;
    if (request.size() < 3) {
        TSK_DEBUG_WARN("whiteboard PDF request of %zu values: id, page count and file list wanted",
                       request.size());
        return result;
    }
    const std::string& id = request[0];
    // The count arrives as text and is held to 0 to 1000, which bounds the number of image files
    // one request can write.
    const int pages = std::clamp(int(leadingInt(request[1])), 0, 1000);
    const WbFileList list = parseFileList(request[2]);
    if (!list.ok) {
        TSK_DEBUG_WARN("whiteboard PDF \"%s\" not rendered: %s", id.c_str(), list.error.c_str());
        return result;
    }
    const auto files = openFiles(list, fetch, stop);
    if (files.empty()) {
        TSK_DEBUG_WARN("whiteboard PDF \"%s\" not rendered: none of its files could be read", id.c_str());
        return result;
    }
    foundation::ensureDirectory(FileUtils::whiteboardDirectory());
    for (int k = 0; k < pages; ++k) {
        if (stop && *stop) break;
        const std::string path = FileUtils::pageImagePath(id, k);
        // A page already on disk is passed over entirely: it is in neither result list and onPage
        // does not hear of it.
        if (foundation::fileExists(path)) continue;
        ui::Image image = drawPage(files, k, size);
        const auto png = image.pngData();
        std::string error;
        if (png.empty() || !foundation::writeFileAtomically(
                               path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                               &error, 0644, false)) {
            TSK_DEBUG_WARN("whiteboard page image not written: %s %s", path.c_str(), error.c_str());
        } else if (onPage) {
            onPage(k);
        }
        result.images.push_back(std::move(image));
        result.written.push_back(k);
    }
    return result;
}

// The shared cell holds the address of the member pageWrittenFn_, not a copy, so a function set
// later also serves requests already running.
WbPdfRenderer::WbPdfRenderer(WbFetch fetch)
    : fetch_(std::move(fetch)), pageWritten_(std::make_shared<PageWritten*>(&pageWrittenFn_)) {}

WbPdfRenderer::~WbPdfRenderer() {
    *stop_ = true;
    *pageWritten_ = nullptr; // main thread: no result reaches a gone renderer
    std::vector<Worker> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads.swap(threads_);
    }
    // The threads count down running_ in this object, so they must end before the members go. One
    // in the middle of a fetch holds the destructor until that fetch returns.
    for (auto& w : threads)
        w.thread.join();
}

size_t WbPdfRenderer::threadsHeld() {
    std::lock_guard lock(threadsMutex_);
    return threads_.size();
}

void WbPdfRenderer::setPageWritten(PageWritten f) {
    pageWrittenFn_ = std::move(f);
}

void WbPdfRenderer::LoadFromPDF(const std::vector<std::string>& request, ui::Size size, Callback callback) {
    // Counted before the thread exists, so running() includes this request at once and the
    // thread's own decrement cannot come first.
    ++running_;
    auto alive = pageWritten_;
    auto stop = stop_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(threadsMutex_);
    // Finished requests' threads are released: a long meeting does not collect them.
    std::erase_if(threads_, [](Worker& w) {
        if (!*w.done) return false;
        // A finished thread still has to be joined, as destroying a joinable std::thread ends the
        // program. Setting done is the thread's last step, so the wait is short, and workers never
        // take threadsMutex_, so joining under it cannot deadlock.
        w.thread.join();
        return true;
    });
    threads_.push_back({std::thread([this, request, size, callback = std::move(callback), alive, stop, done,
                                     fetch = fetch_] {
                            const std::string id = request.empty() ? std::string() : request[0];
                            auto onPage = [alive, id](int k) {
                                // Two tests made on the main thread: that the renderer still
                                // exists, then that a function is set.
                                foundation::dispatchMain([alive, id, k] {
                                    if (*alive && **alive) (**alive)(id, k);
                                });
                            };
                            WbPdfRender r = renderPdfPages(request, size, fetch, onPage, stop.get());
                            // The counter is this thread's last touch of the renderer, which joins it before
                            // going.
                            foundation::dispatchMain([alive, callback, images = std::move(r.images)] {
                                // Called for a failed request too, with an empty image list.
                                if (*alive && callback) callback(images);
                            });
                            --running_;
                            *done = true;
                        }),
                        done});
}

} // namespace zavrel::whiteboard
