/*
 * Turns a photo into a decorated one by redrawing it at the size of the image view, toning it and
 * laying a frame over it. In the compose screen photo_ stays the untouched source and beginImage_
 * is the base without tone that the slider works from, while the image view holds the current
 * result, which is what Accept hands on. Choosing a frame rebuilds the base from photo_. Frames
 * are downloaded on a separate thread and come back to the main thread before the screen touches
 * them.
 */
#include "screens/chat/media/PhotoCompose.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLRequest.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

ui::Image sepiaTone(const ui::Image& picture, double intensity) {
    if (picture.isNull()) return picture;
    // std::clamp would let NaN through, so an intensity that is not finite counts as 0 and leaves
    // the colours as they are.
    const double k = std::isfinite(intensity) ? std::clamp(intensity, 0.0, 1.0) : 0.0;
    const double scale = picture.scale() > 0 ? picture.scale() : 1;
    // The loop works in pixels, not in the picture's own units: a size of 100 by 50 at scale 2
    // gives 200 by 100 pixels. The same scale goes back into the result, so its size stays the
    // same.
    const int w = int(std::lround(picture.size().width * scale)),
              h = int(std::lround(picture.size().height * scale));
    if (w <= 0 || h <= 0) return picture;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    const auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const ui::Color c = picture.pixel(x, y);
            // The matrix rows can add up to more than 1: white gives r = 1.351, g = 1.203 and b =
            // 0.937. byte clamps after the blend, which prevents wrapping in uint8_t.
            const double r = 0.393 * c.r + 0.769 * c.g + 0.189 * c.b;
            const double g = 0.349 * c.r + 0.686 * c.g + 0.168 * c.b;
            const double b = 0.272 * c.r + 0.534 * c.g + 0.131 * c.b;
            uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Blends from the original towards sepia by k. For white at k = 0.1, blue is 1 +
            // (0.937 - 1) * 0.1 = 0.9937, stored as 253; at k = 1 it is 239. Alpha is not toned.
            p[0] = byte(c.r + (r - c.r) * k);
            p[1] = byte(c.g + (g - c.g) * k);
            p[2] = byte(c.b + (b - c.b) * k);
            p[3] = byte(c.a);
        }
    return ui::Image::fromRgba(w, h, rgba, scale);
}

ui::Image redrawn(const ui::Image& picture, ui::Size size) {
    ui::ImageContext canvas(size, 1);
    // The picture fills the whole rectangle, so its proportions change when the size has a
    // different aspect ratio.
    canvas.context().drawImage(picture, ui::Rect(0, 0, size.width, size.height));
    return canvas.image();
}

ui::Image framedPhoto(const ui::Image& photo, const ui::Image& frame, ui::Size size) {
    ui::ImageContext canvas(size, 1);
    canvas.context().drawImage(photo, ui::Rect(0, 0, size.width, size.height));
    // Drawn second, so the photo shows only where the frame is transparent.
    canvas.context().drawImage(frame, ui::Rect(0, 0, size.width, size.height));
    return canvas.image();
}

ui::Image reducedImage(const ui::Image& picture) {
    // 0.8 keeps the photo; a lower quality would ruin it.
    const ui::Image back = ui::Image::fromData(picture.jpegData(0.8));
    // If the JPEG cannot be decoded again, the caller gets the picture it passed in, not a null
    // image.
    return back.isNull() ? picture : back;
}

FrameOB& FrameOB::getInstance() {
    static FrameOB instance;
    return instance;
}

const std::vector<std::string>& FrameOB::frameFiles() {
    static const std::vector<std::string> files = {
        "sample_1347006297.png", "sample_1347007426.png", "sample_1347007444.png", "sample_1347007455.png",
        "sample_1347007522.png", "sample_1347007532.png", "sample_1347007544.png", "sample_1347007553.png",
        "sample_1347007562.png", "sample_1347007572.png", "sample_1347007613.png", "sample_1347007639.png",
        "sample_1347007676.png", "sample_1347013605.png"};
    return files;
}

void FrameOB::getframe_items_(const std::string& webBase, std::function<void(std::vector<ui::Image>)> done) {
    // Fetched off the main thread, one after the other; decoded on the main thread.
    std::thread([webBase, done = std::move(done)] {
        std::vector<std::vector<uint8_t>> files;
        for (const std::string& name : frameFiles()) {
            foundation::URLRequest request;
            request.url = webBase + "/frames/frames/" + name;
            const auto response = foundation::sendSynchronousRequest(request);
            // A failed download is skipped without stopping the rest, so positions can shift: if
            // the second file fails, the third arrives as index 1. If all fail, done still runs,
            // with an empty list.
            if (response.ok() && response.status < 400 && !response.body.empty())
                files.emplace_back(response.body.begin(), response.body.end());
        }
        foundation::dispatchMain([done, files] {
            std::vector<ui::Image> frames;
            for (const auto& bytes : files)
                if (auto image = ui::Image::fromData(bytes); !image.isNull()) frames.push_back(image);
            if (done) done(frames);
        });
    }).detach();
}

PhotoComposeController::PhotoComposeController(const ui::Image& photo, std::string webBase,
                                               std::function<void(const ui::Image&)> accepted)
    : photo_(photo), webBase_(std::move(webBase)), accepted_(std::move(accepted)) {}

void PhotoComposeController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::black());
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setFrame(ui::Rect(0, 20, bounds.width(), 300));
    imageView_->setContentMode(ui::ContentMode::ScaleToFill);
    root->addSubview(imageView_);
    const ui::Size size = imageView_->frame().size;
    // The base is already at display size, so each slider move tones a small picture instead of
    // the full photo.
    beginImage_ = redrawn(reducedImage(photo_), size);
    // The starting intensity of 0.1 is applied at once, so the first picture shown already has a
    // slight tone.
    imageView_->setImage(redrawn(sepiaTone(beginImage_, intensity_), size));

    slider_ = std::make_shared<ui::Slider>(ui::Rect(20, 350, bounds.width() - 40, 30));
    slider_->setValue(intensity_);
    slider_->setHidden(true);
    slider_->addTarget(
        *this, [this] { changeValue(slider_->value()); }, ui::ValueChanged);
    root->addSubview(slider_);

    auto bar = std::make_shared<ui::View>(ui::Rect(0, bounds.height() - 44, bounds.width(), 44));
    bar->setBackgroundColor(ui::Color::white(0.15));
    const auto button = [&](double x, const std::string& title, std::function<void()> action) {
        auto b = std::make_shared<ui::Button>(ui::Rect(x, 6, 72, 32), ui::ButtonType::System);
        b->setTitle(title);
        b->setTitleColor(ui::Color::white());
        b->addTarget(*this, std::move(action), ui::TouchUpInside);
        bar->addSubview(b);
        return b;
    };
    reject_ = button(4, ui::localized("Reject"), [this] { onReject(); });
    // isShowBtFrame_ is read only here, so setIsShowBtFrame must be called before the view loads.
    // When it is off, the button keeps its place with a blank title and is disabled.
    frames_ = button(84, isShowBtFrame_ ? ui::localized("Frames") : "         ", [this] { onFrames(); });
    frames_->setEnabled(isShowBtFrame_);
    filter_ = button(164, ui::localized("Filter"), [this] { onFilter(); });
    accept_ = button(bounds.width() - 76, ui::localized("Accept"), [this] { onAccept(); });
    root->addSubview(bar);
    setView(root);
}

void PhotoComposeController::changeValue(double value) {
    intensity_ = value;
    // Starts from beginImage_ each time, not from the picture on show, so repeated slider moves do
    // not add tone upon tone.
    imageView_->setImage(redrawn(sepiaTone(beginImage_, intensity_), imageView_->frame().size));
}

void PhotoComposeController::onFilter() {
    // The strip and the slider are not shown together: opening the filter first takes the strip
    // away. isShowFrames_ is true only once strip_ exists.
    if (isShowFrames_) {
        strip_->removeFromSuperview();
        isShowFrames_ = false;
    }
    isShowFilter_ = !isShowFilter_;
    slider_->setHidden(!isShowFilter_);
}

void PhotoComposeController::onFrames() {
    // Each press fetches the list again, and the strip opens or closes only when the answer
    // arrives. The callback is tied to this controller because the download may outlast the
    // screen.
    FrameOB::getInstance().getframe_items_(webBase_, ui::tiedTo(*this, [this](std::vector<ui::Image> frames) {
                                               items_ = std::move(frames);
                                               isShowFilter_ = false;
                                               slider_->setHidden(true);
                                               toggleStrip();
                                           }));
}

void PhotoComposeController::toggleStrip() {
    if (!strip_) {
        // Built once: frames fetched later do not change it.
        strip_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 330, 320, 90));
        strip_->setShowsVerticalScrollIndicator(false);
        strip_->setContentSize(ui::Size{1260, 90});
        double x = 10;
        // Cells are 60 wide at a step of 70, so they start at 10, 80, 150 and so on.
        for (size_t i = 0; i < items_.size(); ++i, x += 70) {
            auto container = std::make_shared<ui::View>(ui::Rect(x, 0, 60, 60));
            container->setTag(int(i));
            auto picture = std::make_shared<ui::ImageView>();
            picture->setFrame(ui::Rect(0, 0, 60, 60));
            picture->setImage(items_[i]);
            picture->setCornerRadius(15);
            picture->setBackgroundColor(ui::Color::clear());
            container->addSubview(picture);
            auto caption = std::make_shared<ui::Label>();
            caption->setFrame(ui::Rect(0, 64, 60, 8));
            caption->setText("frame" + std::to_string(i));
            caption->setTextColor(ui::Color::white());
            caption->setFont(ui::Font::systemFont(8));
            caption->setTextAlignment(ui::TextAlignment::Center);
            container->addSubview(caption);
            // i is captured by value, so each cell keeps its own index after the loop has moved
            // on.
            auto tap = std::make_shared<ui::TapGestureRecognizer>(
                ui::tiedTo(*this, [this, i](ui::GestureRecognizer&) { applyFilter(int(i)); }));
            container->addGestureRecognizer(tap);
            strip_->addSubview(container);
            containers_.push_back(container);
        }
    }
    if (isShowFrames_) {
        // strip_ still owns the view after its removal, so the cells and the chosen frame's border
        // are there when it is added again.
        strip_->removeFromSuperview();
        isShowFrames_ = false;
    } else {
        view()->addSubview(strip_);
        isShowFrames_ = true;
    }
}

void PhotoComposeController::applyFilter(int index) {
    if (index < 0 || size_t(index) >= items_.size()) return;
    // checkCount_ is -1 until a first choice. The old border is cleared before the new one is set,
    // so choosing the same frame again leaves it marked. items_ is replaced by each fetch while
    // containers_ is filled once, hence the separate range checks.
    if (checkCount_ >= 0 && size_t(checkCount_) < containers_.size())
        containers_[size_t(checkCount_)]->setBorderWidth(0);
    if (size_t(index) < containers_.size()) {
        containers_[size_t(index)]->setBorderColor(ui::Color::red());
        containers_[size_t(index)]->setBorderWidth(2);
    }
    checkCount_ = index;
    // Kept in the shared instance, so the choice outlasts this screen.
    FrameOB::getInstance().setindex(index);
    const ui::Size size = imageView_->frame().size;
    // Drawn from photo_, not from the picture on show, so a new frame replaces the previous one
    // instead of covering it.
    const ui::Image shown = framedPhoto(photo_, items_[size_t(index)], size);
    imageView_->setImage(shown);
    // The framed photo, without tone until the slider moves again.
    beginImage_ = redrawn(reducedImage(shown), size);
    if (isShowFrames_) {
        strip_->removeFromSuperview();
        isShowFrames_ = false;
    }
}

void PhotoComposeController::onAccept() {
    // Takes the picture as displayed, with its frame and tone and at the image view's size, before
    // the dismissal starts.
    const ui::Image picture = imageView_->image();
    dismissViewController(true);
    if (accepted_) accepted_(picture);
}

void PhotoComposeController::onReject() {
    dismissViewController(true);
}

bool PhotoComposeController::escapeKeyPressed() {
    if (isShowFrames_) {
        strip_->removeFromSuperview();
        isShowFrames_ = false;
    } else if (isShowFilter_) {
        // With the strip already closed, onFilter only switches the slider off here.
        onFilter();
    } else {
        onReject();
    }
    return true;
}

} // namespace zavrel::screens::chat
