/*
 * Shows a document as a stack of clipped layers and turns its pages by moving one number, the leaf
 * edge, from 1 (page lying flat) to 0 (page turned over to the left). A drag sets the edge
 * directly; on release turn() animates it to one end, and a timer then commits the index, puts the
 * edge back to 1 and reports the turn. A change of index is followed by afterIndexChange(), which
 * trims the cache and gives the layers their images. Index and edge have to change together,
 * because the same edge shows another picture once the images have moved on.
 */
#include "screens/call/FolvetView.h"

#include <algorithm>

#include "engine/sip/NgnSMS.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace zavrel::call {

namespace {

// The frame is empty until layoutSubviews() or setLeafEdge() sets it. Interaction is off so that
// touches reach the FolvetView itself, which does all the tracking.
std::shared_ptr<ui::View> plain(const ui::Color& colour) {
    auto v = std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0));
    v->setBackgroundColor(colour);
    v->setUserInteractionEnabled(false);
    return v;
}

// A horizontal fade between clear and 60% black. With `darkRight` the dark end is on the right,
// for a shadow that lies to the left of the edge casting it.
std::shared_ptr<ui::View> shade(bool darkRight) {
    auto v = std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0));
    const ui::Color dark(0, 0, 0, 0.6), clear(0, 0, 0, 0);
    if (darkRight)
        v->setGradient({clear, dark}, {0, 0.5}, {1, 0.5});
    else
        v->setGradient({dark, clear}, {0, 0.5}, {1, 0.5});
    v->setUserInteractionEnabled(false);
    return v;
}

// Center does not scale, so a page fits only when it was rendered at the page size that
// layoutSubviews() hands to the cache. The white shows wherever the image does not reach.
std::shared_ptr<ui::ImageView> pageImage() {
    auto v = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 0, 0));
    v->setBackgroundColor(ui::Color::white());
    v->setContentMode(ui::ContentMode::Center);
    v->setUserInteractionEnabled(false);
    return v;
}

} // namespace

FolvetView::FolvetView(const ui::Rect& frame)
    : ui::View(frame), cache_(std::make_unique<FolvetCache>(frame.size)) {
    setBackgroundColor(ui::Color(0.2, 0.2, 0.2));
    setClipsToBounds(true);
    setUpLayers();
}

FolvetView::~FolvetView() {
    // A turn still waiting for its timer is dropped here: it is neither committed nor reported.
    if (turnTimer_) turnTimer_->invalidate();
}

// Each page is a clipping view around a full-size image, so narrowing the view cuts the page off
// instead of squeezing it. Overlays are added after the image because they have to lie on top of
// it.
void FolvetView::setUpLayers() {
    leftImage_ = pageImage();
    bottomImage_ = pageImage();
    topImage_ = pageImage();
    topPageReverseImage_ = pageImage();
    leftPage_ = plain(ui::Color::clear());
    leftPage_->setClipsToBounds(true);
    leftPage_->addSubview(leftImage_);
    leftPageOverlay_ = plain(ui::Color(0, 0, 0, 0.2));
    leftPage_->addSubview(leftPageOverlay_);
    bottomPage_ = plain(ui::Color::clear());
    bottomPage_->setClipsToBounds(true);
    bottomPage_->addSubview(bottomImage_);
    bottomPageShadow_ = shade(false);
    topPage_ = plain(ui::Color::clear());
    topPage_->setClipsToBounds(true);
    topPage_->addSubview(topImage_);
    topPageOverlay_ = plain(ui::Color(0, 0, 0, 0.2));
    topPage_->addSubview(topPageOverlay_);
    topPageReverse_ = plain(ui::Color::clear());
    topPageReverse_->setClipsToBounds(true);
    topPageReverse_->addSubview(topPageReverseImage_);
    // The white veil makes the back of a single page look like paper with the print showing
    // through. setMode() hides it for facing pages, where the back carries a real page.
    topPageReverseOverlay_ = plain(ui::Color(1, 1, 1, 0.8));
    topPageReverse_->addSubview(topPageReverseOverlay_);
    topPageReverseShading_ = shade(true);
    topPageReverse_->addSubview(topPageReverseShading_);
    topPageShadow_ = shade(true);
    // Back to front.
    for (const auto& v :
         {leftPage_, bottomPage_, bottomPageShadow_, topPage_, topPageReverse_, topPageShadow_})
        addSubview(v);
}

void FolvetView::setDataSource(FolvetViewDataSource* dataSource) {
    dataSource_ = dataSource;
    ui::Weak<FolvetViewDataSource> weak(dataSource);
    // Captures the weak reference and not the view, so a call after the data source has gone
    // yields a null image.
    cache_->setRenderer([weak](unsigned index, ui::Size size) {
        // The data source lives and dies on the main thread: the worker renders through a renderer of
        // its own (one that holds the document), never through a data source that may be going.
        if (!foundation::isMainThread()) return ui::Image();
        auto* ds = weak.get();
        return ds ? ds->renderPageAtIndex(index, size) : ui::Image();
    });
}

ui::Rect FolvetView::pageRect() const {
    const ui::Rect b = bounds();
    // With facing pages the leaf that turns is the right half: bounds of 600 x 400 give {300, 0,
    // 300, 400}. The left half is covered by leftPage_.
    if (paging_.mode == 1) return {b.width() / 2, 0, b.width() / 2, b.height()};
    return {0, 0, b.width(), b.height()};
}

void FolvetView::reloadData() {
    // Flushed first, since the cached images belong to the old document. Without a data source the
    // count becomes 0 and placeImages() hides every page.
    cache_->flush();
    paging_.numberOfPages = dataSource() ? dataSource()->numberOfPagesInFolvetView(*this) : 0;
    paging_.currentPageIndex = 0;
    afterIndexChange();
    ui::View::performWithoutAnimation([this] { setLeafEdge(1); });
}

void FolvetView::setMode(int mode) {
    paging_.setMode(mode);
    topPageReverseOverlay_->setHidden(paging_.mode == 1);
    leftPage_->setHidden(paging_.mode == 0);
    setNeedsLayout();
    // Laid out at once rather than later: the mode changes the page width, and the cache must know
    // the new size before afterIndexChange() asks it for images.
    layoutSubviews();
    afterIndexChange();
}

void FolvetView::setCurrentPageIndex(unsigned index) {
    paging_.setCurrentPageIndex(index);
    afterIndexChange();
    ui::View::performWithoutAnimation([this] { setLeafEdge(1); });
}

void FolvetView::afterIndexChange() {
    const unsigned i = paging_.currentPageIndex;
    cache_->minimizeToPageIndex(i, paging_.cacheRadius());
    if (backgroundRendering_)
        if (auto before = paging_.pageBefore(i)) cache_->precacheImageForPageIndex(*before);
    placeImages();
}

// For facing pages the index names the right-hand page. With 5 pages and index 2, the left shows
// 1, the top 2, its back 3 and the bottom 4. The index may equal the page count: with 4 pages and
// index 4, page 3 stands alone on the left. A layer left without an image is hidden, so nothing
// blank covers the view.
void FolvetView::placeImages() {
    const unsigned n = paging_.numberOfPages, i = paging_.currentPageIndex;
    ui::Image top, left, reverse, bottom;
    if (paging_.mode == 1 && i <= n && n > 0) {
        if (i < n) top = cache_->cachedImageForPageIndex(i);
        if (i > 0) left = cache_->cachedImageForPageIndex(i - 1);
        if (i + 1 < n) reverse = cache_->cachedImageForPageIndex(i + 1);
        if (i + 2 < n) bottom = cache_->cachedImageForPageIndex(i + 2);
    } else if (paging_.mode == 0 && i < n) {
        top = cache_->cachedImageForPageIndex(i);
        left = top;
        // The last page gets no back and no page beneath, as there is nothing to turn to.
        if (i + 1 < n) {
            reverse = top;
            bottom = cache_->cachedImageForPageIndex(i + 1);
        }
    }
    topImage_->setImage(top);
    leftImage_->setImage(left);
    topPageReverseImage_->setImage(reverse);
    bottomImage_->setImage(bottom);
    topPage_->setHidden(top.isNull());
    topPageReverse_->setHidden(reverse.isNull());
    bottomPage_->setHidden(bottom.isNull());
    leftPage_->setHidden(paging_.mode == 0 || left.isNull());
}

// Example with a 320 wide page and edge 0.75: the top page is cut at 240, its back covers 160 to
// 240, and the shadows lie at 120 to 160 and from 240 on. At 0 the back starts one page width left
// of the page: out of sight for a single page, exactly over the left half for facing pages.
// Shadows have full strength up to edge 0.75 and fade to nothing at 1, so a flat page shows none.
void FolvetView::setLeafEdge(double edge) {
    leafEdge_ = std::clamp(edge, 0.0, 1.0);
    const double e = leafEdge_;
    const double shadow = std::min(1.0, 4 * (1 - e));
    topPageShadow_->setAlpha(shadow);
    bottomPageShadow_->setAlpha(shadow);
    topPageOverlay_->setAlpha(shadow);
    leftPageOverlay_->setAlpha(shadow);
    const ui::Rect r = pageRect();
    topPage_->setFrame({r.x(), r.y(), r.width() * e, r.height()});
    const ui::Rect reverse{r.x() + r.width() * (2 * e - 1), r.y(), r.width() * (1 - e), r.height()};
    topPageReverse_->setFrame(reverse);
    bottomPage_->setFrame(r);
    topPageShadow_->setFrame({reverse.x() - 40, r.y(), 40, r.height()});
    // Placed in the back's own coordinates, along the fold at its right side; it shrinks with a
    // back narrower than 50.
    topPageReverseShading_->setFrame(
        {std::max(0.0, reverse.width() - 50), 0, std::min(50.0, reverse.width()), r.height()});
    bottomPageShadow_->setFrame({r.x() + r.width() * e, r.y(), 40, r.height()});
}

void FolvetView::layoutSubviews() {
    ui::View::layoutSubviews();
    const ui::Rect r = pageRect();
    const ui::Size size{r.width(), r.height()};
    const bool changed = size.width != pageSize_.width || size.height != pageSize_.height;
    ui::View::performWithoutAnimation([&] {
        leftPage_->setFrame({0, 0, r.width(), r.height()});
        for (const auto& v : {leftImage_, bottomImage_, topImage_, topPageReverseImage_})
            v->setFrame({0, 0, r.width(), r.height()});
        leftPageOverlay_->setFrame({0, 0, r.width(), r.height()});
        topPageOverlay_->setFrame({0, 0, r.width(), r.height()});
        topPageReverseOverlay_->setFrame({0, 0, r.width(), r.height()});
        // The back of a single page is the page itself, mirrored.
        topPageReverseImage_->setTransform(paging_.mode == 0 ? ui::AffineTransform::makeScale(-1, 1)
                                                             : ui::AffineTransform::identity());
        // The leaf's frames derive from the bounds, so the current edge is applied again; a resize
        // in mid-turn keeps the leaf's relative position.
        setLeafEdge(leafEdge_);
    });
    const ui::Rect b = bounds();
    nextPageRect_ = {b.width() - b.width() / 7, 0, b.width() / 7, b.height()};
    prevPageRect_ = {0, 0, b.width() / 7, b.height()};
    // Pages are fetched anew only when their size changed, and only after the cache has learnt the
    // new size.
    if (changed) {
        pageSize_ = size;
        cache_->setPageSize(size);
        placeImages();
    }
}

// ---- touches

void FolvetView::touchesBegan(const std::vector<ui::Touch>& touches) {
    // A touch that begins during a turn leaves touchDown_ false, so its end is ignored too.
    if (interactionLocked_ || touches.empty()) return;
    const ui::Point p = touches.front().locationInView(this);
    touchBeganPoint_ = p;
    touchIsActive_ = false;
    touchDown_ = true;
    if (prevPageRect_.contains(p) && hasPrevPage()) {
        // The previous page comes back under the finger.
        paging_.currentPageIndex -= paging_.numberOfVisiblePages();
        afterIndexChange();
        ui::View::performWithoutAnimation([this] { setLeafEdge(0); });
        touchIsActive_ = true;
    } else if (nextPageRect_.contains(p) && hasNextPage()) {
        touchIsActive_ = true;
    }
}

void FolvetView::touchesMoved(const std::vector<ui::Touch>& touches) {
    if (!touchIsActive_ || touches.empty()) return;
    const ui::Point p = touches.front().locationInView(this);
    ui::AnimationOptions linear;
    linear.curve = ui::AnimationCurve::Linear;
    // A fraction of the whole view, not of the page. For a single page this puts the fold under
    // the finger; for facing pages it puts the loose edge of the leaf there (600 wide, x 450: edge
    // 0.75, back starting at 450).
    const double edge = bounds().width() > 0 ? p.x / bounds().width() : 1;
    ui::View::animate(
        0.07, [this, edge] { setLeafEdge(edge); }, {}, linear);
}

void FolvetView::touchesEnded(const std::vector<ui::Touch>& touches) {
    if (!touchDown_ || touches.empty()) return;
    touchDown_ = false;
    const ui::Point p = touches.front().locationInView(this);
    const double moved = std::hypot(p.x - touchBeganPoint_.x, p.y - touchBeganPoint_.y);
    if (!touchIsActive_) {
        // A tap between the zones is a backward turn onto the page shown: it stays, and the party is
        // told again which page that is.
        if (moved < 10) turn(false);
        return;
    }
    touchIsActive_ = false;
    bool forward;
    // A tap completes the turn its zone stands for. A drag goes to the nearer end: let go at 100
    // of 320 the edge is about 0.31 and the leaf turns over, at 200 it is about 0.63 and falls
    // back.
    if (moved < 10)
        forward = nextPageRect_.contains(touchBeganPoint_);
    else
        forward = leafEdge_ < 0.5;
    turn(forward);
}

void FolvetView::touchesCancelled(const std::vector<ui::Touch>& touches) {
    // Only a turn under way is finished; a cancelled tap turns nothing.
    if (!touchIsActive_) {
        touchDown_ = false;
        return;
    }
    touchesEnded(touches);
}

void FolvetView::turn(bool forward) {
    const unsigned target =
        forward ? paging_.currentPageIndex + paging_.numberOfVisiblePages() : paging_.currentPageIndex;
    // Told before anything moves. A forward turn changes the index only when the timer fires, so
    // until then currentPageIndex() still gives the old page.
    if (auto* d = delegate_.get()) d->folvetViewWillTurnToPageAtIndex(*this, target);
    interactionLocked_ = true;
    // The leaf travels over the turn's whole time.
    ui::AnimationOptions easeOut;
    easeOut.curve = ui::AnimationCurve::EaseOut;
    ui::View::animate(
        kTurnSeconds, [this, forward] { setLeafEdge(forward ? 0 : 1); }, {}, easeOut);
    if (turnTimer_) turnTimer_->invalidate();
    turnTimer_ = foundation::Timer::scheduledTimer(
        kTurnSeconds, false, ui::tiedTo(*this, [this, forward](foundation::Timer&) {
            if (forward) {
                const unsigned from = paging_.currentPageIndex;
                paging_.currentPageIndex += paging_.numberOfVisiblePages();
                // The new images go in before the edge returns to 1. The turned leaf with the next
                // page beneath and the next page lying flat look alike, so the swap does not show.
                afterIndexChange();
                if (backgroundRendering_ && from + 2 < paging_.numberOfPages)
                    cache_->precacheImageForPageIndex(from + 1);
            }
            ui::View::performWithoutAnimation([this] { setLeafEdge(1); });
            // Unlocked before the reports, so a delegate that looks at the view finds it ready for
            // touches.
            interactionLocked_ = false;
            didTurnToPageAtIndex(paging_.currentPageIndex);
        }));
}

void FolvetView::didTurnToPageAtIndex(unsigned index) {
    if (auto* d = delegate_.get()) d->folvetViewDidTurnToPageAtIndex(*this, index);
    auto* ds = dataSource();
    if (!ds) return;
    // The message counts pages from 1: index 0 is sent as "1". Without a data source nothing is
    // sent and the last status stays.
    auto body = engine::NgnSMS::presentaionSMS("GP", std::to_string(index + 1), ds->getMeetingId());
    lastTurnStatus_ =
        ds->sendPresentationMessage(ds->getRemotePartyUri(), body->fullString(), body->contentType()) ? 1 : 8;
}

} // namespace zavrel::call
