/*
 * Lays shared button items out on pages inside a paging scroll view and slides the whole panel in
 * and out of a window or a given view. Setting the items rebuilds the pages: the page count comes
 * first, then the container's size, then a frame for each button. The scroll view and the page
 * indicator keep each other in step, scrolling through scrollViewDidScroll and indicator changes
 * through pageTurn. show puts the bar below the visible edge and animates it up; dismiss does the
 * reverse and then removes it.
 */
#include "screens/shell/UIMenuBar.h"

#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/shell/UIMenuBarItem.h"

namespace zavrel::screens {

namespace {

constexpr double kSlideSeconds = 0.3;
constexpr double kPageTurnSeconds = 0.1;

// The screen less the status bar: the origin lies below the status bar and the height is shorter
// by the same amount.
ui::Rect applicationFrame() {
    const double statusBar = ui::Application::sharedApplication().statusBarFrame().height();
    const ui::Rect screen = ui::screenBounds();
    return {0, statusBar, screen.width(), screen.height() - statusBar};
}

} // namespace

UIMenuBar::UIMenuBar()
    : UIMenuBar(ui::Rect(0, 0, applicationFrame().width(), applicationFrame().height() / 2), {}) {}

UIMenuBar::UIMenuBar(const ui::Rect& frame, std::vector<UIMenuBarItemPtr> items) : ui::View(frame) {
    // build must come first, because setItems lays out into the container and page indicator it
    // creates.
    build();
    setItems(std::move(items));
}

UIMenuBar::~UIMenuBar() {
    // The container and the items are shared and may outlive the bar, so the container must not
    // keep a delegate pointer to it, and the buttons are taken out of its pages.
    if (containerView_) containerView_->setDelegate(nullptr);
    for (auto& item : items_)
        item->containView()->removeFromSuperview();
}

void UIMenuBar::build() {
    // Kept because show changes the bar's width later, while resetContainerViewLayout goes back to
    // this size for each new layout.
    originalSize_ = frame().size;
    halfOriginalSize_ = {originalSize_.width, originalSize_.height * 0.5};
    setTintColor(ui::Color::black());
    const ui::Rect b = bounds();

    pageControl_ = std::make_shared<ui::PageControl>();
    pageControl_->setFrame(ui::Rect(0, b.height() - kPageControlHeight, b.width(), kPageControlHeight));
    pageControl_->setNumberOfPages(pages_);
    pageControl_->setCurrentPage(0);
    pageControl_->setBackgroundColor(ui::Color::clear());
    pageControl_->setPageIndicatorTintColor(ui::Color::blue());
    pageControl_->setCurrentPageIndicatorTintColor(ui::Color::green());
    pageControl_->addTarget([this] { pageTurn(); }, ui::ValueChanged);
    addSubview(pageControl_);

    containerView_ =
        std::make_shared<ui::ScrollView>(ui::Rect(0, 0, b.width(), b.height() - kPageControlHeight));
    containerView_->setPagingEnabled(true);
    containerView_->setShowsHorizontalScrollIndicator(false);
    containerView_->setDelegate(this);
    addSubview(containerView_);
}

void UIMenuBar::setTintColor(const ui::Color& c) {
    tintColor_ = c;
    setBackgroundColor(c);
}

// Needs pages_ to be up to date. With fewer than two pages the indicator is hidden and its strip
// goes to the buttons; otherwise the container ends above it.
void UIMenuBar::resetContainerViewLayout() {
    const ui::Rect f = frame();
    setFrame(ui::Rect(f.origin, originalSize_));
    const ui::Rect b = bounds();
    if (pages_ < 2) {
        pageControl_->setHidden(true);
        containerView_->setScrollEnabled(false);
        containerView_->setFrame(ui::Rect(0, 0, b.width(), b.height()));
    } else {
        pageControl_->setHidden(false);
        containerView_->setScrollEnabled(true);
        containerView_->setFrame(ui::Rect(0, 0, b.width(), b.height() - pageControl_->frame().height()));
    }
    const ui::Size cs = containerView_->frame().size;
    containerView_->setContentSize({pages_ * cs.width, cs.height});
}

void UIMenuBar::resetSubViewsLayout() {
    if (items_.empty()) return;
    const int n = int(items_.size());
    // Rounds up: 8 items give 1 page, 9 give 1 + 1 = 2.
    pages_ = n / kItemsPerPage + (n % kItemsPerPage ? 1 : 0);
    pageControl_->setNumberOfPages(pages_);
    pageControl_->setCurrentPage(0);
    // Must run before the container's size is read below, since showing or hiding the page
    // indicator changes its height and so the row height.
    resetContainerViewLayout();
    for (auto& v : containerScrollViews_)
        v->removeFromSuperview();
    containerScrollViews_.clear();

    const ui::Size cs = containerView_->frame().size;
    // Truncations as the phone's integer arithmetic does them (toward zero).
    const double column = std::trunc(frame().width() * 0.25);
    const double halfHeight = std::trunc(cs.height * 0.5);
    for (int p = 0; p < pages_; ++p) {
        auto page = std::make_shared<ui::View>(ui::Rect(p * cs.width, 0, cs.width, cs.height));
        containerView_->addSubview(page);
        containerScrollViews_.push_back(page);
        for (int k = 0; k < kItemsPerPage && p * kItemsPerPage + k < n; ++k) {
            UIMenuBarItem& item = *items_[size_t(p * kItemsPerPage + k)];
            const double S = item.sizeValue();
            // Centres the square in its column, k % 4 being the column. On a bar and screen 320
            // wide, a column is 80 and a button 93.3, so the first x is trunc(-6.67) = -6;
            // rounding down would give -7.
            const double x = std::trunc((column - S) * 0.5) + (k % 4) * column;
            // Places 4 to 7 form the lower row: k = 5 lies one column to the right and halfHeight
            // down.
            const double y = std::trunc((halfHeight - S) * 0.5) + (k >= 4 ? halfHeight : 0);
            item.containView()->setFrame(ui::Rect(x, y, S, S));
            page->addSubview(item.containViewPtr());
        }
    }
}

void UIMenuBar::setItems(std::vector<UIMenuBarItemPtr> items) {
    // The old buttons leave their pages before the list is replaced, because an item held
    // elsewhere would otherwise keep its button on show.
    for (auto& item : items_)
        item->containView()->removeFromSuperview();
    items_ = std::move(items);
    resetSubViewsLayout();
}

void UIMenuBar::scrollViewDidScroll(ui::ScrollView& scrollView) {
    const double w = scrollView.frame().width();
    // Truncation switches the indicator once a page is fully reached: with pages 320 wide, an
    // offset of 319 is still page 0 and 320 is page 1. The width check avoids a division by zero
    // before layout.
    if (w > 0) pageControl_->setCurrentPage(int(scrollView.contentOffset().x / w));
}

void UIMenuBar::pageTurn() {
    const ui::Point to{pageControl_->currentPage() * containerView_->frame().width(), 0};
    ui::View::animate(
        kPageTurnSeconds, [&] { containerView_->setContentOffset(to, false); }, {},
        ui::AnimationOptions{ui::AnimationCurve::EaseInOut});
}

void UIMenuBar::show(ui::View* in) {
    ui::View* window = in ? in : ui::Window::keyWindow();
    // Nothing happens without a window or when the bar is already in this one, so a repeated show
    // does not restart the slide.
    if (!window || superview() == window) return;
    const ui::Rect wb = window->bounds();
    const double h = frame().height();
    // Starts just below the visible area and takes the full width of the target, keeping the bar's
    // own height.
    setFrame(ui::Rect(0, wb.height(), wb.width(), h));
    // The bar must be owned by a shared_ptr for this, so it cannot be shown from its constructor
    // or as a plain local object.
    window->addSubview(sharedFromThis());
    setTintColor(ui::Color::rgb(212, 224, 236));
    ui::View::animate(kSlideSeconds, [&] { setFrame(ui::Rect(0, wb.height() - h, wb.width(), h)); });
}

void UIMenuBar::dismiss() {
    // The bar itself slides away, even when something was put over it in the window since.
    ui::View* window = superview();
    // A bar that is not in a window has nothing to slide out of and is left as it is.
    if (!window || !window->window()) return;
    // The completion holds this reference, so the bar lives until it has been removed, even if its
    // owner lets go of it during the slide.
    auto keep = sharedFromThis();
    const ui::Rect f = frame();
    ui::View::animate(
        kSlideSeconds, [&] { setFrame(ui::Rect(f.x(), window->bounds().height(), f.width(), f.height())); },
        [keep](bool) { keep->removeFromSuperview(); });
}

} // namespace zavrel::screens
