/*
 * Draws a page's background image beneath a drawing pad and forwards the pad's reports to the
 * delegate. downloadImage() chooses the source: a download item is taken from the media folder or
 * fetched on a worker thread, and without an item the page's own file is read through a small
 * cache of decoded images. Both kinds of item result end in placeDownloaded(), which shows the
 * picture if its page is still current and, after a fetch, starts the waiting request. dowloading_
 * and waitingItem_ are changed on the main thread only; the worker uses its own copies and posts
 * its result back.
 */
#include "whiteboard/screens/UIFGView.h"

#include <algorithm>
#include <filesystem>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Object.h"
#include "whiteboard/command/FileUtils.h"

namespace zavrel::whiteboard {

namespace {

ui::Image decode(const std::string& bytes) {
    return ui::Image::fromData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace

UIFGView::UIFGView(const ui::Rect& frame, WbFetch fetch) : ui::View(frame), fetch_(std::move(fetch)) {
    setBackgroundColor(ui::Color::clear());
    mainPad_ = std::make_shared<DrawingPad>(ui::Rect(0, 0, frame.size.width, frame.size.height));
    mainPad_->setDrawingDelegate(this);
    mainPad_->setMovingDelegate(this);
    addSubview(mainPad_);
}

// Detaches the pad, then waits for a running fetch to end, since destroying a std::thread that is
// still joinable terminates the program.
UIFGView::~UIFGView() {
    mainPad_->setDrawingDelegate(nullptr);
    mainPad_->setMovingDelegate(nullptr);
    if (download_.joinable()) download_.join();
}

void UIFGView::downloadImage() {
    // A due download goes ahead even when an image is held; otherwise a held image is enough.
    if (!isNeedDownload_ && !bgImage_.isNull()) return;
    if (downloadItem_)
        downloadItemImage(*downloadItem_);
    else
        loadOwnImage();
}

void UIFGView::loadOwnImage() {
    if (currentDocId_.empty()) return;
    const std::string path = FileUtils::pageImagePath(currentDocId_, currentPage_);
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    // A file that is absent or cannot be examined leaves the present background as it is.
    if (error) return;
    const int64_t written = std::filesystem::last_write_time(path, error).time_since_epoch().count();
    if (error) return;
    // Path, size and modification time must all match, so a rewritten file is decoded anew.
    auto same = std::find_if(decoded_.begin(), decoded_.end(), [&](const DecodedPageImage& d) {
        return d.path == path && d.bytes == bytes && d.written == written;
    });
    ui::Image image;
    if (same != decoded_.end()) {
        image = same->image;
        // Moves the hit to the front and shifts those before it back by one: A, B, C with a hit on
        // C becomes C, A, B. The image is copied first, as the iterator points to another entry
        // afterwards.
        std::rotate(decoded_.begin(), same, same + 1);
    } else {
        image = ui::Image::fromFile(path);
        if (image.isNull()) return;
        // Drops the entry for an earlier state of the same file, so that a path is held once; past
        // three entries the least recently used one goes.
        std::erase_if(decoded_, [&](const DecodedPageImage& d) { return d.path == path; });
        decoded_.insert(decoded_.begin(), {path, bytes, written, image});
        if (decoded_.size() > kDecodedPageImages) decoded_.pop_back();
    }
    setBGImage(image, ui::Rect(0, 0, image.size().width, image.size().height));
}

bool UIFGView::showsPage(const DownloadQueue& item) const {
    // The item counts pages from 1 and the view from 0: pageIndex 3 belongs to currentPage_ 2.
    return item.documentId == currentDocId_ && item.pageIndex == currentPage_ + 1;
}

void UIFGView::downloadItemImage(const DownloadQueue& item) {
    const std::string path = FileUtils::mediaFilePath(item.imageName);
    std::string bytes;
    if (!path.empty() && foundation::readFile(path, bytes)) {
        TSK_DEBUG_INFO("File's already!");
        // Passing false keeps a download that may be running marked as running.
        placeDownloaded(item, decode(bytes), false);
        return;
    }
    if (dowloading_) {
        // One download at a time: this one waits for the running one, the latest waiting wins.
        waitingItem_ = item;
        return;
    }
    // Set before the thread starts, so that a request made meanwhile is put aside as waiting.
    dowloading_ = true;
    isNeedDownload_ = false;
    TSK_DEBUG_INFO("downloadImageInThread urlRequest %s", item.imageLink.c_str());
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (download_.joinable()) download_.join(); // the last one has posted its result already
    download_ = std::thread([fetch = fetch_, item, path,
                             done = ui::tiedTo(*this, [this](const DownloadQueue& i, const std::string& b) {
                                 placeDownloaded(i, decode(b), true);
                             })] {
        std::string body;
        // A missing fetcher or a failed fetch becomes an empty body, which is still posted so that
        // dowloading_ can be cleared.
        if (!fetch || !fetch(item.imageLink, body)) body.clear();
        if (!body.empty() && !path.empty()) {
            std::string error;
            if (foundation::writeFileAtomically(path, body, &error, 0644, false))
                TSK_DEBUG_INFO("File's already save!");
            else
                TSK_DEBUG_WARN("whiteboard picture not kept: %s", error.c_str());
        }
        foundation::dispatchMain([done, item, body = std::move(body)] { done(item, body); });
    });
}

void UIFGView::placeDownloaded(const DownloadQueue& item, const ui::Image& image, bool downloaded) {
    // A picture that arrives after its page was left is kept in the folder, not shown on another page.
    if (!image.isNull() && showsPage(item)) {
        auto picture = std::make_shared<WbPicture>();
        picture->file = FileUtils::mediaFilePath(item.imageName);
        const WbRect placed{double(item.imageX), double(item.imageY), double(item.imageWidth),
                            double(item.imageHeight)};
        mainPad_->model().addImagePath(picture, placed, item.isBackGround, 0);
        setBGImage(image, ui::Rect(item.imageX, item.imageY, item.imageWidth, item.imageHeight));
        // The view only grows to fit the picture: a 900 x 750 frame with a 1200 x 600 picture
        // becomes 1200 x 750, and the pad takes the same size.
        ui::Rect f = frame();
        if (item.imageWidth > f.size.width) f.size.width = item.imageWidth;
        if (item.imageHeight > f.size.height) f.size.height = item.imageHeight;
        if (f != frame()) {
            setFrame(f);
            mainPad_->setFrame(ui::Rect(0, 0, f.size.width, f.size.height));
        }
    }
    setNeedsDisplay();
    if (!downloaded) return;
    // Cleared before the waiting item starts, or downloadItemImage() would put that item straight
    // back to waiting.
    dowloading_ = false;
    if (waitingItem_) {
        DownloadQueue next = std::move(*waitingItem_);
        // Moving the value out leaves the optional engaged, so without the reset the same item
        // would be requested again after the next download.
        waitingItem_.reset();
        downloadItemImage(next);
    }
}

void UIFGView::setBGImage(const ui::Image& image, const ui::Rect&) {
    bgImage_ = image;
    setNeedsDisplay();
}

void UIFGView::releaseBGImage() {
    bgImage_ = ui::Image();
    mainPad_->model().releaseBGImage();
}

void UIFGView::redrawAll() {
    // The image has to go first, because downloadImage() returns at once while one is held and no
    // download is due.
    releaseBGImage();
    downloadImage();
    setNeedsDisplay();
    mainPad_->setNeedsDisplay();
}

void UIFGView::setNeedsDisplayInDispatch() {
    // Posts the redraw to the main thread instead of marking the view in the caller's own call.
    foundation::dispatchMain(ui::tiedTo(*this, [this] { setNeedsDisplay(); }));
}

void UIFGView::drawRect(ui::GraphicsContext& g, const ui::Rect&) {
    // A clear view: nothing of its own but the page's image. Clearing would punch through the white
    // page behind it to the window's dark, which is what a page without its image came out as.
    if (!bgImage_.isNull()) g.drawImage(bgImage_, bounds());
}

// The reports, passed up unchanged.
void UIFGView::synDrawLine(const Values& v, const WbColor& c, float w, int s) {
    // With no delegate set the report is dropped; the forwarders below do the same.
    if (drawwingDelegate_) drawwingDelegate_->synDrawLine(v, c, w, s);
}
void UIFGView::synDrawRect(const Values& v, const WbColor& c, float w, int s, int f) {
    if (drawwingDelegate_) drawwingDelegate_->synDrawRect(v, c, w, s, f);
}
void UIFGView::synDrawCircle(const Values& v, const WbColor& c, float w, int s, int f) {
    if (drawwingDelegate_) drawwingDelegate_->synDrawCircle(v, c, w, s, f);
}
void UIFGView::synDrawEllipse(const Values& v, const WbColor& c, float w, int s, int f) {
    if (drawwingDelegate_) drawwingDelegate_->synDrawEllipse(v, c, w, s, f);
}
void UIFGView::synBrush(const Values& v, const WbColor& c, float w, int s) {
    if (drawwingDelegate_) drawwingDelegate_->synBrush(v, c, w, s);
}
void UIFGView::synERASE(const Values& v) {
    if (drawwingDelegate_) drawwingDelegate_->synERASE(v);
}
void UIFGView::synUndoControl() {
    if (drawwingDelegate_) drawwingDelegate_->synUndoControl();
}
void UIFGView::synRedoControl() {
    if (drawwingDelegate_) drawwingDelegate_->synRedoControl();
}
void UIFGView::updateUndoUI(int count, int atIndex) {
    if (drawwingDelegate_) drawwingDelegate_->updateUndoUI(count, atIndex);
}
void UIFGView::wb_edit(int index) {
    if (drawwingDelegate_) drawwingDelegate_->wb_edit(index);
}
void UIFGView::synEditProperties(const WbColor& c, float w, int index) {
    if (drawwingDelegate_) drawwingDelegate_->synEditProperties(c, w, index);
}
void UIFGView::synMoving(int index, float x, float y) {
    if (drawwingDelegate_) drawwingDelegate_->synMoving(index, x, y);
}
void UIFGView::synMarker(const Values& v) {
    if (drawwingDelegate_) drawwingDelegate_->synMarker(v);
}
void UIFGView::textInput() {
    if (drawwingDelegate_) drawwingDelegate_->textInput();
}

// Besides reporting, this takes the pad out of image editing, after the delegate has been told and
// even when there is none.
void UIFGView::endImageEdit() {
    if (drawwingDelegate_) drawwingDelegate_->endImageEdit();
    mainPad_->setEditImageMode(false);
}

} // namespace zavrel::whiteboard
