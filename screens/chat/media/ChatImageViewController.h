// A picture message full screen: fitted to the screen first, double taps zoom in by 1.5 up to 4,
// two-finger taps zoom out down to the fitted scale, pinches zoom; the share menu (the top bar's
// Share) forwards the message to a contact or saves the picture into the photo album.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/media/MediaShareMenu.h"

namespace zavrel::screens::chat {

class ChatImageViewController : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    static constexpr double kShareMenuHeight = MediaShareMenu::kHeight;
    static constexpr double kMaximumZoom = 4;

    using Actions = MediaShareActions;

    explicit ChatImageViewController(const ui::Image& image, Actions actions = {});
    ~ChatImageViewController() override;

    void setImageURL(const std::string& path) { imageURL_ = path; }
    const std::string& imageURL() const { return imageURL_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void back();
    void actionBtnTouched();
    void saveImage();
    void forwardImage();
    void scrollViewDoubleTapped(ui::Point inImage);
    void scrollViewTwoFingerTapped();

    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    ui::ImageView* imageView() const { return imageView_.get(); }
    ui::View* shareMenuBar() const { return shareMenu_.bar(); }
    bool showShareMenuBar() const { return shareMenu_.shown(); }
    ui::Button* backButton() const { return backButton_.get(); }
    ui::Button* shareButton() const { return shareButton_.get(); }
    ui::Button* forwardButton() const { return shareMenu_.forwardButton(); }
    ui::Button* saveButton() const { return shareMenu_.saveButton(); }
    // The note over the picture after a forward ("" when none shows).
    std::string toastText() const { return shareMenu_.toastText(); }
    // The file the last save wrote.
    const std::string& savedFile() const { return shareMenu_.savedFile(); }

    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return imageView_.get(); }
    void scrollViewDidZoom(ui::ScrollView&) override { centerScrollViewContents(); }

private:
    void centerScrollViewContents();

    ui::Image image_;
    std::string imageURL_;
    bool firstTime_ = true;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::View> topBar_;
    std::shared_ptr<ui::Button> backButton_, shareButton_;
    MediaShareMenu shareMenu_;
};

} // namespace zavrel::screens::chat
