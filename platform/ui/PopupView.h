// A pop-up container: its content centred over a dimmed background, bouncing in from the top and out
// to the bottom, closed by a touch on the background or after a while.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ClosesOnTapOutside.h"
#include "platform/ui/View.h"

namespace ui {

class PopupView : public View, public ClosesOnTapOutside {
public:
    static std::shared_ptr<PopupView> create(std::shared_ptr<View> content);
    explicit PopupView(std::shared_ptr<View> content);
    ~PopupView() override;

    View* contentView() const { return content_.get(); }
    // A touch on the dimmed background closes the pop-up (on by default); one on the content never does.
    bool dismissesOnBackgroundTouch = true;
    // Called once the pop-up is in place, and once it has gone (however it was closed).
    std::function<void()> didFinishShowing;
    std::function<void()> didFinishDismissing;

    // Fills `in` (the key window when null) and bounces the content in; closes by itself after
    // `seconds` when positive. The pop-up keeps itself alive while shown.
    void show(View* in = nullptr, double seconds = 0);
    void dismiss(bool animated = true);
    bool isShowing() const { return showing_; }

    // The dimmed background (a touch there closes the pop-up).
    View* backgroundView() const { return dim_.get(); }
    // A touch on the background: closes the pop-up unless it stays for its content's answer.
    void tapOutside() override;
    void layoutSubviews() override;

private:
    Point restingCenter() const;
    std::shared_ptr<View> content_;
    std::shared_ptr<View> dim_;
    std::shared_ptr<PopupView> self_; // alive while shown
    bool showing_ = false;
    bool closing_ = false;
    unsigned generation_ = 0; // a timer from an earlier showing does nothing
};

} // namespace ui
