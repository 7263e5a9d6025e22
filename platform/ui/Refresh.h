// Pull-to-refresh above a scroll view's content and load-more below it. Both are controls that send
// ValueChanged when the person asks for more, and show a spinner until told the work is done.
#pragma once

#include <memory>

#include "platform/ui/Control.h"

namespace ui {

class ActivityIndicator;
class Label;
class ScrollView;

class RefreshControl : public Control {
public:
    RefreshControl();
    // Sits above the content of the scroll view; a pull past its height and a release refresh.
    void attachTo(ScrollView& scrollView);
    bool isRefreshing() const { return refreshing_; }
    // Keeps the control in sight with its spinner running (also when a program starts it).
    void beginRefreshing();
    void endRefreshing();
    // The text shown while pulling; it turns to "Release to refresh" past the threshold.
    std::string statusText() const;

    static constexpr double kHeight = 60;

private:
    void scrolled();
    ScrollView* scrollView_ = nullptr;
    bool refreshing_ = false, armed_ = false;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ActivityIndicator> spinner_;
};

class LoadMoreControl : public Control {
public:
    LoadMoreControl();
    // Sits under the content; scrolling within `distance` points of the end asks for more, once,
    // until endLoading().
    void attachTo(ScrollView& scrollView, double distance = 60);
    bool isLoading() const { return loading_; }
    void endLoading();
    // Nothing more to load: the control hides and stops asking.
    void setFinished(bool finished);

    static constexpr double kHeight = 44;

private:
    void place();
    void scrolled();
    ScrollView* scrollView_ = nullptr;
    double distance_ = 60;
    bool loading_ = false, finished_ = false;
    std::shared_ptr<ActivityIndicator> spinner_;
};

} // namespace ui
