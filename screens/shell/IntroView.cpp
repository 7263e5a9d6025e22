/*
 * Lays out pages side by side in a paging scroll view, with page dots and one button on top. The
 * owner sets the delegate, then calls InitContent, which asks the delegate for the page count and
 * has it fill each page. From then on scrolling drives the rest: the offset gives the page, and
 * the page moves the dots and picks the button's title, visibility and place. The button only
 * reports back to the delegate, which decides how the view goes away.
 */
#include "screens/shell/IntroView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens {

namespace {

constexpr ui::Color kIntroBlue{0.153, 0.533, 0.796, 1};

} // namespace

IntroView::IntroView(const ui::Rect& frame) : ui::View(frame) {
    background_ = std::make_shared<ui::ImageView>(ui::Image::named("Blue-Blurry-Desktop-Background.jpg"));
    background_->setBackgroundColor(ui::Color::rgb(24, 62, 104));
    background_->setContentMode(ui::ContentMode::ScaleAspectFill);
    addSubview(background_);
    scrollView_ = std::make_shared<ui::ScrollView>();
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    addSubview(scrollView_);
    pageControl_ = std::make_shared<ui::PageControl>();
    pageControl_->setCurrentPageIndicatorTintColor(kIntroBlue);
    pageControl_->setUserInteractionEnabled(false);
    addSubview(pageControl_);
    doneButton_ = std::make_shared<ui::Button>();
    doneButton_->setTitle(ui::localized("Skip"));
    doneButton_->setTitleFont(ui::Font::named("HelveticaNeue-Thin", 18));
    doneButton_->setTitleColor(ui::Color::white());
    doneButton_->setBackgroundColor(kIntroBlue);
    doneButton_->setBorderColor(kIntroBlue);
    doneButton_->setBorderWidth(0.5);
    doneButton_->setCornerRadius(15);
    doneButton_->setHidden(true);
    doneButton_->addTarget(
        *this, [this] { onFinishedIntroButtonPressed(); }, ui::TouchUpInside);
    addSubview(doneButton_);
    layoutParts();
}

void IntroView::setFrame(const ui::Rect& frame) {
    ui::View::setFrame(frame);
    layoutParts();
}

void IntroView::layoutParts() {
    if (!scrollView_) return;
    const double W = bounds().width(), H = bounds().height();
    background_->setFrame(bounds());
    scrollView_->setFrame(bounds());
    pageControl_->setFrame(ui::Rect(0, 0.8 * H + 40, W, 10));
    const bool last = pages_ > 0 && pageControl_->currentPage() == pages_ - 1;
    // On the last page the button is centred, on the others it sits at the left: with W = 320 it
    // is 128 wide, at x = 96 or x = 22.
    const double x = last ? (W - 0.4 * W) / 2 : 0.1 * W - 10;
    doneButton_->setFrame(ui::Rect(x, 0.85 * H + 30, 0.4 * W, 40));
    if (pages_ > 0) {
        // Relies on the scroll view holding only the pages, in page order: subview i gets x = W *
        // i.
        for (size_t i = 0; i < scrollView_->subviews().size(); ++i)
            scrollView_->subviews()[i]->setFrame(ui::Rect(W * double(i), 0, W, H));
        scrollView_->setContentSize(ui::Size{W * pages_, H});
    }
}

void IntroView::InitContent() {
    IntroViewDelegate* d = delegate_;
    // No delegate or a negative count gives zero pages. Pages are appended and none are removed,
    // so this is meant to run once for a view.
    pages_ = d ? std::max(0, d->Numofpages(*this)) : 0;
    const double W = bounds().width(), H = bounds().height();
    for (int i = 0; i < pages_; ++i) {
        auto page = std::make_shared<ui::View>(ui::Rect(W * i, 0, W, H));
        if (d) d->introView(*this, *page, i);
        scrollView_->addSubview(page);
    }
    scrollView_->setDelegate(this);
    pageControl_->setNumberOfPages(pages_);
    scrollView_->setContentSize(ui::Size{W * pages_, scrollView_->bounds().height()});
    scrollView_->setContentOffset(ui::Point{0, 0}, true);
    showDoneButton(0);
}

void IntroView::scrollViewDidScroll(ui::ScrollView& scroll) {
    const double W = bounds().width();
    if (W <= 0 || pages_ <= 0) return;
    // Rounding switches the page halfway: with W = 320 an offset of 170 gives 1. Clamping absorbs
    // a pull past either end; the check above keeps its upper bound from falling below 0.
    const int page = std::clamp(int(std::lround(scroll.contentOffset().x / W)), 0, pages_ - 1);
    // The dots go first, since layoutParts, called through showDoneButton, reads the current page
    // from them.
    pageControl_->setCurrentPage(page);
    showDoneButton(page);
}

void IntroView::setClosable(bool closable) {
    closable_ = closable;
    showDoneButton(pageControl_->currentPage());
}

void IntroView::showDoneButton(int page) {
    const bool last = pages_ > 0 && page == pages_ - 1;
    // "Skip" goes with a hidden button: off the last page the button shows only when closable, and
    // then says "Close".
    doneButton_->setTitle(ui::localized(last ? "Got it" : closable_ ? "Close" : "Skip"));
    doneButton_->setHidden(!last && !closable_);
    layoutParts();
}

void IntroView::onFinishedIntroButtonPressed() {
    if (IntroViewDelegate* d = delegate_) d->onDoneButtonPressed();
}

} // namespace zavrel::screens
