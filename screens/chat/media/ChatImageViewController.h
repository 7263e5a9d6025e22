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

namespace zavrel::screens::chat {

class ChatImageViewController : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    static constexpr double kShareMenuHeight = 216;
    static constexpr double kMaximumZoom = 4;

    // What the viewer needs from the chat: a contact picker and the forward itself, and the album.
    struct Actions {
        // Asks for a contact; done hears its party and name (never when cancelled).
        std::function<void(std::function<void(const std::string& party, const std::string& name)> done)>
            pickContact;
        // Forwards the message; true once it went out.
        std::function<bool(const std::string& party)> forward;
        // The folder pictures are saved into ("" when there is none).
        std::function<std::string()> albumFolder;
    };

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
    ui::View* shareMenuBar() const { return shareMenu_.get(); }
    bool showShareMenuBar() const { return showShareMenuBar_; }
    ui::Button* backButton() const { return backButton_.get(); }
    ui::Button* shareButton() const { return shareButton_.get(); }
    ui::Button* forwardButton() const { return forwardButton_.get(); }
    ui::Button* saveButton() const { return saveButton_.get(); }
    // The note over the picture after a forward ("" when none shows).
    std::string toastText() const;
    // The file the last save wrote.
    const std::string& savedFile() const { return savedFile_; }

    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return imageView_.get(); }
    void scrollViewDidZoom(ui::ScrollView&) override { centerScrollViewContents(); }

private:
    void setShareMenuShown(bool shown);
    void handleSingleTap(ui::Point inView);
    void centerScrollViewContents();
    void showToast(const std::string& text);

    ui::Image image_;
    Actions actions_;
    std::string imageURL_, savedFile_;
    bool firstTime_ = true;
    bool showShareMenuBar_ = false;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::View> shareMenu_, topBar_;
    std::shared_ptr<ui::Button> backButton_, shareButton_, forwardButton_, saveButton_;
    std::shared_ptr<ui::Label> toast_;
};

} // namespace zavrel::screens::chat
