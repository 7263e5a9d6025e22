// The whiteboard screen's text and picture insertion: the text panel, the movable box that holds a
// typed text or a chosen picture above the page, and completing the box into an object of the page
// that goes to the group.
#include <cmath>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileUtil.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "whiteboard/screens/WbPictureEncoding.h"
#include "whiteboard/screens/WhiteBoardViewController.h"

namespace zavrel::whiteboard {

namespace {

constexpr int kTextBoxTag = 333;
constexpr double kDefaultTextSize = 18;
// The box starts here and returns here whenever its content has been completed.
const ui::Rect kBoxHome(50, 50, 200, 200);
// The panel's inner frame, in the screen's view.
const ui::Rect kTextBox(90, 40, 388, 200);

// The cast is not checked: T must be the type that buildTextPanel gave the tag. Callers use the
// result without a null test, so the panel has to be built first.
template <class T> T* taggedAs(ui::View& v, int tag) {
    return static_cast<T*>(v.viewWithTag(tag));
}

WbColor wbColor(const ui::Color& c) {
    return WbColor::rgb(c.r, c.g, c.b, c.a);
}

} // namespace

// The first entry matters: it is the font button's starting title, and setImageInBackground tells
// it apart from all the others. The list is built once and the reference stays valid.
const std::vector<std::string>& WhiteBoardViewController::fonts() {
    static const std::vector<std::string> list{"Arial",  "American", "Avenir",
                                               "Bangla", "Basker",   "Helvetica"};
    return list;
}

// Builds the panel and the movable box, both hidden. No pointers to the panel's controls are kept:
// the other methods find them by tag and read the text, size, font and colour from them, so the
// controls themselves hold the text settings.
void WhiteBoardViewController::buildTextPanel() {
    textInputView_ = std::make_shared<ui::View>(ui::Rect(0, 0, W, kHeight));
    textInputView_->setBackgroundColor(ui::Color(0, 0, 0, 0.4));
    auto box = std::make_shared<ui::View>(kTextBox);
    box->setTag(kTextBoxTag);
    box->setBackgroundColor(ui::Color::white());
    box->setCornerRadius(10);
    box->setClipsToBounds(true);
    box->setBorderWidth(4);
    box->setBorderColor(ui::Color::lightGray());
    auto field = std::make_shared<ui::TextField>(ui::Rect(15, 15, 358, 34));
    field->setTag(kTextFieldTag);
    field->setPlaceholder(ui::localized("Text"));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    box->addSubview(field);
    auto font = std::make_shared<ui::Button>(ui::Rect(15, 60, 120, 34), ui::ButtonType::RoundedRect);
    font->setTag(kFontButtonTag);
    font->setTitle(fonts().front());
    font->addTarget(
        *this, [this] { fontChange(); }, ui::TouchUpInside);
    box->addSubview(font);
    auto size = std::make_shared<ui::Button>(ui::Rect(145, 60, 120, 34), ui::ButtonType::RoundedRect);
    size->setTag(kSizeButtonTag);
    size->setTitle(std::to_string(int(kDefaultTextSize)) + "pt");
    size->addTarget(
        *this, [this] { textSizeChange(); }, ui::TouchUpInside);
    box->addSubview(size);
    auto swatch = std::make_shared<ui::Button>(ui::Rect(275, 60, 98, 34));
    swatch->setTag(kSwatchTag);
    swatch->setBackgroundColor(ui::Color::black());
    swatch->addTarget(
        *this, [this] { textColorChanged(); }, ui::TouchUpInside);
    box->addSubview(swatch);
    auto slider = std::make_shared<ui::Slider>(ui::Rect(15, 104, 290, 30));
    slider->setTag(kTextSliderTag);
    slider->setMinimumValue(10);
    slider->setMaximumValue(48);
    slider->setValue(kDefaultTextSize);
    slider->addTarget(
        *this, [this] { textSliderValueChanged(); }, ui::ValueChanged);
    box->addSubview(slider);
    auto sizeText = std::make_shared<ui::Label>(ui::Rect(315, 104, 58, 30));
    sizeText->setTag(kTextSizeLabelTag);
    sizeText->setText(std::to_string(int(kDefaultTextSize)) + "pt");
    box->addSubview(sizeText);
    // The buttons are 170 wide: Save runs from 15 to 185 and Cancel from 203 to 373, which leaves
    // the field's margin of 15 on both sides of the 388 wide box.
    struct Action {
        int tag;
        const char* title;
        double x;
        void (WhiteBoardViewController::*action)();
    } actions[] = {{kTextSaveTag, "Save", 15, &WhiteBoardViewController::textSave},
                   {kTextCancelTag, "Cancel", 203, &WhiteBoardViewController::textCancel}};
    for (const auto& a : actions) {
        auto b = std::make_shared<ui::Button>(ui::Rect(a.x, 146, 170, 40), ui::ButtonType::RoundedRect);
        b->setTag(a.tag);
        b->setTitle(ui::localized(a.title));
        b->setCornerRadius(10);
        // The member pointer is copied into the closure, because the table is gone when the button
        // is pressed.
        b->addTarget(
            *this, [this, action = a.action] { (this->*action)(); }, ui::TouchUpInside);
        box->addSubview(b);
    }
    textInputView_->addSubview(box);
    // A tap beside the panel saves it.
    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::tiedTo(*this, [this](ui::GestureRecognizer& g) {
        // Taken in the screen's view, as kTextBox is given in its coordinates.
        const ui::Point p = g.locationInView(view());
        const ui::Rect& r = kTextBox;
        // The right and bottom edges count as outside. The box spans x 90 to 478 and y 40 to 240,
        // so a tap at (478, 100) saves and one at (477, 100) does not.
        if (p.x < r.x() || p.y < r.y() || p.x >= r.x() + r.width() || p.y >= r.y() + r.height()) textSave();
    }));
    // The recognizer covers the whole panel; without this a recognized tap would cancel the
    // touches of the buttons and the field inside it.
    tap->setCancelsTouchesInView(false);
    textInputView_->addGestureRecognizer(tap);
    textInputView_->setHidden(true);
    view()->addSubview(textInputView_);

    currentlyEditingView_ = std::make_shared<MovingEditTextView>(kBoxHome);
    // The red is replaced when the box gets content: textSave makes it a translucent black, a
    // picked picture makes it clear.
    auto red = std::make_shared<ui::View>(ui::Rect(0, 0, 180, 180));
    red->setBackgroundColor(ui::Color::red());
    currentlyEditingView_->setContentView(red);
    currentlyEditingView_->setDelegate(this);
    currentlyEditingView_->showEditingHandles();
    currentlyEditingView_->setHidden(true);
    view()->addSubview(currentlyEditingView_);
}

void WhiteBoardViewController::textSliderValueChanged() {
    const double v = taggedAs<ui::Slider>(*textInputView_, kTextSliderTag)->value();
    taggedAs<ui::Label>(*textInputView_, kTextSizeLabelTag)->setText(formatFixed(v, 0) + "pt");
}

void WhiteBoardViewController::boxScrolling() {
    const int mode = getCurrenPaintMode();
    if (mode == 10 || mode == 7) scrollView_->setScrollEnabled(false);
}

// Moves the typed text into the box, which then floats above the page until endImageEdit completes
// it. The text also stays in the field: a field that is not empty is how endImageEdit and
// setImageInBackground know that the box holds text and not a picture. With no text the panel just
// closes and the box is left as it was.
void WhiteBoardViewController::textSave() {
    textInputView_->setHidden(true);
    ui::View& panel = *textInputView_;
    const ui::Color color = panel.viewWithTag(kSwatchTag)->backgroundColor();
    const int size = int(taggedAs<ui::Slider>(panel, kTextSliderTag)->value());
    const std::string text = taggedAs<ui::TextField>(panel, kTextFieldTag)->text();
    if (text.empty()) return;
    MovingEditTextView& box = *currentlyEditingView_;
    if (ui::View* content = box.contentView()) {
        // A copy of the list, since removing a child changes the content view's own.
        const auto children = content->subviews();
        for (const auto& child : children)
            child->removeFromSuperview();
    }
    box.setImageContent(ui::Image());
    // Measured in the page's first font, shown in the system font: the box fits the page's text.
    const ui::Size measured = ui::measureText(text, ui::Font::named("Arial", size));
    // The extra 50 and 40 are split evenly around the text; setImageInBackground adds 25 and 20 to
    // the box's corner to find where the text starts. A text measured as 100 x 20 gets a box of
    // 150 x 60.
    box.setFrame(ui::Rect(50, 100, measured.width + 50, measured.height + 40));
    auto label = std::make_shared<ui::Label>(ui::Rect(5, 5, measured.width + 20, measured.height + 10));
    label->setText(text);
    label->setTextColor(color);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::systemFont(size));
    label->setBackgroundColor(ui::Color::clear());
    if (ui::View* content = box.contentView()) {
        content->addSubview(label);
        content->setBackgroundColor(ui::Color(0, 0, 0, 0.3));
    }
    // True for text, whose size comes from the slider; false for a picture, which is placed at the
    // size of the box.
    box.setMovingModeOnly(true);
    box.setHidden(false);
    // Stays set until setImageInBackground clears it, for a text and a picture alike.
    pad_->setIsEditImageMode(true);
    view()->bringSubviewToFront(&box);
    boxScrolling();
}

void WhiteBoardViewController::textCancel() {
    textInputView_->setHidden(true);
    auto* field = taggedAs<ui::TextField>(*textInputView_, kTextFieldTag);
    field->setText("");
    field->resignFirstResponder();
}

void WhiteBoardViewController::hideTextInput() {
    // May be called before buildTextPanel has run.
    if (!textInputView_) return;
    textInputView_->setHidden(true);
    auto* field = taggedAs<ui::TextField>(*textInputView_, kTextFieldTag);
    // A text still floating in its box is put on the page, not lost. This has to happen before the
    // field is emptied, because endImageEdit reads the text from it. A box with a picture has an
    // empty field and is not completed here.
    if (!currentlyEditingView_->isHidden() && !field->text().empty()) endImageEdit();
    field->setText("");
    field->resignFirstResponder();
}

void WhiteBoardViewController::fontChange() {
    // Font and size both go through setLineWidth; pickerType, 2 here and 1 in textSizeChange, is
    // what tells them apart, so it is set first.
    pickerType = 2;
    setLineWidth();
}

void WhiteBoardViewController::textSizeChange() {
    pickerType = 1;
    setLineWidth();
}

void WhiteBoardViewController::textColorChanged() {
    changedColor();
}

void WhiteBoardViewController::loadPhoto(int type) {
    isPauseOnly = true;
    imagePicker_ = std::make_shared<ui::ImagePickerController>();
    imagePicker_->setSourceType(ui::ImagePickerControllerSourceType::PhotoLibrary);
    imagePicker_->setDelegate(this);
    // Kept until the box is completed: 4 makes the picture an object of the page, any other value
    // makes it the page's background.
    imageType = type;
    presentViewController(imagePicker_, true);
}

void WhiteBoardViewController::didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                             const ui::ImagePickerMediaInfo& info) {
    currentImage_ = info.originalImage;
    MovingEditTextView& box = *currentlyEditingView_;
    box.setImageContent(currentImage_);
    pad_->setIsEditImageMode(true);
    box.setMovingModeOnly(false);
    box.setHidden(false);
    view()->bringSubviewToFront(&box);
    // A null picture leaves the box's old content in place.
    if (!currentImage_.isNull()) {
        if (ui::View* content = box.contentView()) {
            const auto children = content->subviews();
            for (const auto& child : children)
                child->removeFromSuperview();
            content->setBackgroundColor(ui::Color::clear());
            const ui::Rect b = box.frame();
            // Leaves a border inside the box: for a box of 200 x 200 the picture is shown at 180 x
            // 175.
            auto image = std::make_shared<ui::ImageView>(ui::Rect(5, 5, b.width() - 20, b.height() - 25));
            image->setImage(currentImage_);
            content->addSubview(image);
        }
    }
    // Detached before the dismissal, so that the picker does not call back into this screen while
    // it closes.
    picker.setDelegate(nullptr);
    picker.dismissViewController(true);
    boxScrolling();
}

void WhiteBoardViewController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.setDelegate(nullptr);
    picker.dismissViewController(true);
}

// The frame stored here is in the box's own coordinates. For a picture, endImageEdit replaces it
// with one in page coordinates before it is used.
void WhiteBoardViewController::tarvickDidEndEditing(MovingEditTextView& box) {
    if (ui::View* content = box.contentView()) {
        const ui::Rect f = content->frame();
        imageFrame_ = {f.x(), f.y(), f.width(), f.height()};
    }
}

// Completes the box: hides it, works out where a picture belongs, and leaves the placing and
// sending to setImageInBackground. A text needs no frame here, as its position is worked out there
// from the box.
void WhiteBoardViewController::endImageEdit() {
    MovingEditTextView& box = *currentlyEditingView_;
    box.setHidden(true);
    const bool picture = taggedAs<ui::TextField>(*textInputView_, kTextFieldTag)->text().empty();
    if (picture) {
        const ui::Rect b = box.frame();
        const ui::Point o = scrollView_->contentOffset();
        // From screen to page: the scroll offset is added and 10 is taken off on each side. A box
        // at (50, 50) of 200 x 200 with the page scrolled by (0, 120) gives (60, 180) of 180 x
        // 180.
        imageFrame_ = {b.x() + o.x + 10, b.y() + o.y + 10, b.width() - 20, b.height() - 20};
    }
    setImageInBackground();
}

// Writes the picture to a media file and makes it the background of the current page. Returns
// false when there is no document or the file could not be written; the caller then sends nothing
// to the group.
bool WhiteBoardViewController::placeBackgroundPicture(const std::string& bytes) {
    WbDocuments& docs = pages_->documents();
    // Falls back to the first document when none is current.
    const DocumentObj* doc = docs.currentDocument() ? docs.currentDocument() : docs.document(0);
    if (!doc) return false;
    DownloadQueue item;
    item.documentId = doc->documentId;
    // The item counts pages from 1, while the file name below uses the index: at index 2 of
    // document "d" the item says page 3 and the file is "local_d_2". A second background for the
    // same index therefore gets the same name and replaces the file.
    item.pageIndex = docs.currPage() + 1;
    item.imageName = "local_" + doc->documentId + "_" + std::to_string(docs.currPage());
    item.isBackGround = true;
    item.imageX = int(imageFrame_.x);
    item.imageY = int(imageFrame_.y);
    item.imageWidth = int(imageFrame_.width);
    item.imageHeight = int(imageFrame_.height);
    std::string error;
    // Written before placePicture is called, because the item carries the file's name and not the
    // bytes.
    if (!foundation::writeFileAtomically(FileUtils::mediaFilePath(item.imageName), bytes, &error, 0644,
                                         true)) {
        // Not kept: the page could not show it again, so the group is not told either.
        TSK_DEBUG_ERROR("whiteboard background not kept: %s", error.c_str());
        return false;
    }
    TSK_DEBUG_INFO("File's already save!");
    // The page's own background from now on, as a peer's "bg" picture makes it.
    pages_->placePicture(item);
    return true;
}

void WhiteBoardViewController::setImageInBackground() {
    // Run here, on the main thread: the box, the panel and the page it reads are the main thread's.
    auto* field = taggedAs<ui::TextField>(*textInputView_, kTextFieldTag);
    const std::string text = field->text();
    MovingEditTextView& box = *currentlyEditingView_;
    if (text.empty()) {
        // The box can go home at once, since endImageEdit has already put its position into
        // imageFrame_. The text branch still reads the box's frame and so moves it last.
        box.setFrame(kBoxHome);
        pad_->setIsEditImageMode(false);
        if (currentImage_.isNull()) return;
        // The encoded bytes are used on this page too, not the original, so it shows what the
        // group receives.
        const std::string bytes = encodePictureForRelay(currentImage_);
        if (bytes.empty()) {
            TSK_DEBUG_ERROR("whiteboard picture could not be encoded");
            return;
        }
        bool placed = true;
        if (imageType == 4) {
            auto held = std::make_shared<WbPicture>();
            held->bytes = bytes;
            // Goes straight onto the canvas: the bytes are at hand and nothing has to be fetched.
            pad_->mainPad().model().addImagePath(held, imageFrame_, false, 0);
        } else {
            placed = placeBackgroundPicture(bytes);
        }
        // The first argument is true for a background. Without commands_ the picture stays on this
        // page only.
        if (placed && commands_) commands_->synDrawImage(imageType != 4, imageFrame_, bytes);
    } else {
        ui::View& panel = *textInputView_;
        const std::string font = taggedAs<ui::Button>(panel, kFontButtonTag)->titleForState(ui::StateNormal);
        const WbColor color = wbColor(panel.viewWithTag(kSwatchTag)->backgroundColor());
        // Cut to a whole number as in textSave, so 18.7 is drawn at 18, the size the box was
        // measured for.
        const double size = double(int(taggedAs<ui::Slider>(panel, kTextSliderTag)->value()));
        const ui::Rect b = box.frame();
        const ui::Point o = scrollView_->contentOffset();
        // The box's margin and the scroll offset are added to its corner: a box at (50, 100) with
        // the page scrolled by (0, 200) puts the text at (75, 320).
        const double x = b.x() + 25 + o.x, y = b.y() + 20 + o.y;
        // Drawn here as every member reads it from the command that goes out.
        const std::string sent = wbFieldValue(text);
        // The last argument is 0 for the first font of the list and 1 for any other: "Arial" gives
        // 0, "Avenir" gives 1.
        pad_->mainPad().model().addText(sent, color, float(x), float(y), float(size),
                                        font == fonts().front() ? 0 : 1);
        if (commands_) commands_->synDrawText(sent, color, x, y, size);
        // Emptied only after the text was placed and sent; from here on an empty field marks the
        // next box as a picture.
        field->setText("");
        field->resignFirstResponder();
        box.setFrame(kBoxHome);
        pad_->setIsEditImageMode(false);
    }
    const int mode = getCurrenPaintMode();
    if (mode == 10 || mode == 7) scrollView_->setScrollEnabled(true);
}

} // namespace zavrel::whiteboard
