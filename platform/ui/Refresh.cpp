// Pull-to-refresh and load-more.
#include "platform/ui/Refresh.h"

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Ui.h"

namespace ui {

// Two controls that add themselves to a scroll view and follow it through a scroll watcher. The
// pull control arms while dragged far enough, starts on release, and holds a larger top inset
// until endRefreshing() takes it back. The load-more control sits under the content with a bottom
// inset of its own and asks when scrolling nears the end. In both, a flag set before ValueChanged
// goes out keeps further scrolling from asking again.
RefreshControl::RefreshControl() {
    label_ = std::make_shared<Label>();
    label_->setFont(Font::systemFont(13));
    label_->setTextColor(Color::gray());
    label_->setTextAlignment(TextAlignment::Center);
    addSubview(label_);
    spinner_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
    spinner_->setHidesWhenStopped(true);
    addSubview(spinner_);
}

void RefreshControl::attachTo(ScrollView& sv) {
    scrollView_ = &sv;
    const double w = sv.bounds().width();
    // The negative y puts it just above the content, out of sight until pulled.
    setFrame(Rect(0, -kHeight, w, kHeight));
    setAutoresizingMask(FlexibleWidth);
    label_->setFrame(Rect(0, 0, w, kHeight));
    label_->setAutoresizingMask(FlexibleWidth);
    spinner_->setCenter({w / 2, kHeight / 2});
    sv.addSubview(sharedFromThis());
    sv.addScrollWatcher(*this, [this](ScrollView::ScrollEvent e) {
        if (e == ScrollView::ScrollEvent::Scrolled) return scrolled();
        // Any event other than Scrolled counts as the release. ValueChanged is sent here, not in
        // beginRefreshing(), so a refresh started by a program sends none.
        if (armed_ && !refreshing_) {
            beginRefreshing();
            sendActionsForControlEvents(ValueChanged);
        }
    });
    scrolled();
}

std::string RefreshControl::statusText() const {
    return label_->text();
}

void RefreshControl::scrolled() {
    if (!scrollView_ || refreshing_) return;
    // With a top inset of 20, an offset of -85 means 65 pulled, past the 60 needed. Without a
    // finger dragging it does not arm.
    const double pulled = -(scrollView_->contentOffset().y + scrollView_->contentInset().top);
    armed_ = pulled >= kHeight && scrollView_->isDragging();
    label_->setText(localized(armed_ ? "Release to refresh" : "Pull down to refresh"));
}

void RefreshControl::beginRefreshing() {
    if (refreshing_ || !scrollView_) return;
    // Set before the inset and offset change, so scrolled() returns early and the label stays
    // empty behind the spinner.
    refreshing_ = true;
    armed_ = false;
    label_->setText({});
    spinner_->startAnimating();
    EdgeInsets in = scrollView_->contentInset();
    in.top += kHeight;
    scrollView_->setContentInset(in);
    // During a drag the finger keeps control of the offset.
    if (!scrollView_->isDragging())
        scrollView_->setContentOffset({scrollView_->contentOffset().x, -in.top}, true);
}

void RefreshControl::endRefreshing() {
    if (!refreshing_ || !scrollView_) return;
    refreshing_ = false;
    spinner_->stopAnimating();
    EdgeInsets in = scrollView_->contentInset();
    in.top -= kHeight;
    scrollView_->setContentInset(in);
    const Point lo = scrollView_->minimumContentOffset();
    // Scrolls back only if the smaller inset leaves the offset above the top; someone reading
    // further down is not moved.
    if (scrollView_->contentOffset().y < lo.y)
        scrollView_->setContentOffset({scrollView_->contentOffset().x, lo.y}, true);
    scrolled();
}

LoadMoreControl::LoadMoreControl() {
    spinner_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
    spinner_->setHidesWhenStopped(true);
    addSubview(spinner_);
}

// Call once: each call adds another kHeight to the bottom inset.
void LoadMoreControl::attachTo(ScrollView& sv, double distance) {
    scrollView_ = &sv;
    distance_ = std::max(0.0, distance);
    sv.addSubview(sharedFromThis());
    EdgeInsets in = sv.contentInset();
    in.bottom += kHeight;
    sv.setContentInset(in);
    sv.addScrollWatcher(*this, [this](ScrollView::ScrollEvent e) {
        if (e == ScrollView::ScrollEvent::Scrolled) scrolled();
    });
    place();
}

void LoadMoreControl::place() {
    if (!scrollView_) return;
    const double w = scrollView_->bounds().width();
    setFrame(Rect(0, scrollView_->contentSize().height, w, kHeight));
    spinner_->setCenter({w / 2, kHeight / 2});
}

void LoadMoreControl::scrolled() {
    place(); // the content may have grown
    if (!scrollView_ || loading_ || finished_) return;
    // Content 1000 high, inset 44, view 500 and distance 60: asks once the offset reaches 484.
    // Empty content never asks.
    const double end = scrollView_->contentSize().height + scrollView_->contentInset().bottom;
    const double seen = scrollView_->contentOffset().y + scrollView_->bounds().height();
    if (scrollView_->contentSize().height <= 0 || seen < end - distance_) return;
    // Set before the send, so a handler may call endLoading() straight away.
    loading_ = true;
    spinner_->startAnimating();
    sendActionsForControlEvents(ValueChanged);
}

void LoadMoreControl::endLoading() {
    loading_ = false;
    spinner_->stopAnimating();
    place();
}

void LoadMoreControl::setFinished(bool finished) {
    // An unchanged value must return here, or the inset would be added or taken twice.
    if (finished == finished_) return;
    finished_ = finished;
    setHidden(finished);
    if (!scrollView_) return;
    EdgeInsets in = scrollView_->contentInset();
    in.bottom = std::max(0.0, in.bottom + (finished ? -kHeight : kHeight));
    scrollView_->setContentInset(in);
}

} // namespace ui
