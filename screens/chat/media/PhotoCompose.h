// Decorating a photo before it is sent: the sepia tone ("CISepiaTone" as a colour matrix), frames laid
// over the photo, the frames' list from the service's web server, and the compose screen that puts
// them together (a slider sets the tone, a strip chooses the frame, Accept sends).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens::chat {

// The sepia tone at an intensity of 0 (the picture) to 1 (full sepia).
ui::Image sepiaTone(const ui::Image& picture, double intensity);
// The picture drawn at a size.
ui::Image redrawn(const ui::Image& picture, ui::Size size);
// The photo with the frame drawn over it, at the size.
ui::Image framedPhoto(const ui::Image& photo, const ui::Image& frame, ui::Size size);
// The picture through JPEG at quality 0.8 and back.
ui::Image reducedImage(const ui::Image& picture);

// The frames, in their order, and the one chosen last.
class FrameOB {
public:
    static FrameOB& getInstance();
    static const std::vector<std::string>& frameFiles();
    // Fetches the frames from "<web base>/frames/frames/" off the main thread; done hears the ones
    // that arrived and decode, in order, on the main thread.
    void getframe_items_(const std::string& webBase, std::function<void(std::vector<ui::Image>)> done);
    void setindex(int index) { index_ = index; }
    int _index_() const { return index_; }

private:
    int index_ = 0; // main thread only
};

class PhotoComposeController : public ui::ViewController {
public:
    PhotoComposeController(const ui::Image& photo, std::string webBase,
                           std::function<void(const ui::Image&)> accepted);
    void setIsShowBtFrame(bool on) { isShowBtFrame_ = on; }

    void loadView() override;
    void onFrames();
    void onFilter();
    void onAccept();
    void onReject();
    // The frames' strip or the filter's slider goes first, then the photo is rejected.
    bool escapeKeyPressed() override;
    void changeValue(double value);
    void applyFilter(int index);

    ui::ImageView* imageView() const { return imageView_.get(); }
    ui::Slider* amountSlider() const { return slider_.get(); }
    ui::Button* frameButton() const { return frames_.get(); }
    ui::Button* filterButton() const { return filter_.get(); }
    ui::Button* acceptButton() const { return accept_.get(); }
    ui::Button* rejectButton() const { return reject_.get(); }
    ui::ScrollView* frameStrip() const { return strip_.get(); }
    bool isShowFrames() const { return isShowFrames_; }
    bool isShowFilter() const { return isShowFilter_; }
    size_t frameCount() const { return items_.size(); }

private:
    void toggleStrip();
    ui::Image photo_;
    std::string webBase_;
    std::function<void(const ui::Image&)> accepted_;
    bool isShowBtFrame_ = false;
    bool isShowFrames_ = false, isShowFilter_ = false;
    double intensity_ = 0.1;
    ui::Image beginImage_;
    std::vector<ui::Image> items_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Slider> slider_;
    std::shared_ptr<ui::Button> frames_, filter_, accept_, reject_;
    std::shared_ptr<ui::ScrollView> strip_;
    std::vector<std::shared_ptr<ui::View>> containers_;
    int checkCount_ = -1;
};

} // namespace zavrel::screens::chat
