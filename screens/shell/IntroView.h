// A full-screen paging view for an introduction: its delegate gives the number of pages and fills
// each page; the page dots follow the swipes and the last page shows "Got it" (a closable one shows
// "Close" on the others).
#pragma once

#include <memory>

#include "platform/ui/Object.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace ui {
class Button;
class ImageView;
class PageControl;
} // namespace ui

namespace zavrel::screens {

class IntroView;

class IntroViewDelegate : public virtual ui::Object {
public:
    virtual ~IntroViewDelegate() = default;
    virtual int Numofpages(IntroView& view) = 0;
    // Fills the empty page view of a zero-based page index.
    virtual void introView(IntroView&, ui::View& /*page*/, int /*index*/) {}
    virtual void onDoneButtonPressed() {}
};

class IntroView : public ui::View, public ui::ScrollViewDelegate {
public:
    explicit IntroView(const ui::Rect& frame);

    IntroViewDelegate* delegate() const { return delegate_; }
    void setDelegate(IntroViewDelegate* d) { delegate_ = d; }
    int pages() const { return pages_; }
    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    ui::PageControl* pageControl() const { return pageControl_.get(); }
    ui::Button* doneButton() const { return doneButton_.get(); }

    void InitContent();
    // The done button on every page, titled "Close" until the last page's "Got it".
    void setClosable(bool closable);
    void scrollViewDidScroll(ui::ScrollView&) override;
    void onFinishedIntroButtonPressed();
    void setFrame(const ui::Rect& frame) override;

private:
    void layoutParts();
    void showDoneButton(int page);

    ui::Weak<IntroViewDelegate> delegate_;
    int pages_ = 0;
    bool closable_ = false;
    std::shared_ptr<ui::ImageView> background_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::shared_ptr<ui::Button> doneButton_;
};

} // namespace zavrel::screens
