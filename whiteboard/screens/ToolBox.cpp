/*
 * Lays out the tool buttons from left to right and turns a press into a call on the delegate. The
 * constructor calls place() once per button, and each call advances nextX_, so the order of those
 * calls is the order on screen. A press runs changMode() with the button's tag, except for the
 * colour button, which runs setPaintColor(). changMode() first has the text input hidden, then
 * makes the tag's delegate call, and last moves the highlight. previousMode_ remembers the
 * highlighted button between presses and has to match the images the constructor sets.
 */
#include "whiteboard/screens/ToolBox.h"

#include <algorithm>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "whiteboard/screens/WbToolImages.h"

namespace zavrel::whiteboard {

namespace {
// Side of a button, its top edge and the space between neighbours: each button starts 40 after the
// last, so the first two stand at x = 5 and x = 45.
constexpr double kSide = 35, kTop = 3, kGap = 5;
} // namespace

// Indexed by tag, so the order must follow the Tag enum. changMode() adds "_s2" for the normal
// image and "_s3" for the highlighted one. BTN_COBROWSE_TAG (24) has no entry here; that holds
// only while it stays out of the highlighted tags.
const std::array<const char*, 24> ToolBox::imageName = {"shape",
                                                        "shape",
                                                        "shape",
                                                        "easer",
                                                        "shape",
                                                        "undo",
                                                        "redo",
                                                        "fill",
                                                        "hand",
                                                        "input_text",
                                                        "stroke",
                                                        "picture",
                                                        "wb_save",
                                                        "clear_all",
                                                        "goto_slide",
                                                        "add_slide",
                                                        "add_slide",
                                                        "message",
                                                        "administrator_interface",
                                                        "arrow_back",
                                                        "zoom_in",
                                                        "select_move",
                                                        "edit",
                                                        "mark"};

ToolBox::ToolBox(const ui::Rect& frame) : ui::ScrollView(frame) {
    setBackgroundColor(ui::Color(0.5, 0.5, 0.5, 0));
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    // Added before the buttons so that it lies beneath them. This first width is provisional and
    // is replaced once the end of the buttons is known.
    auto backdrop = std::make_shared<ui::ImageView>(wbToolImage("wb_tool_bg.png"));
    backdrop->setFrame(ui::Rect(0, 0, frame.size.width + 120, frame.size.height));
    backdrop->setAlpha(0.8);
    addSubview(backdrop);

    returnToCallBtn_ = place(BTN_RETURN_TAG, "arrow_back_s2", "Back");
    // Starts with the highlighted "_s3" image because previousMode_ starts as BTN_CIRCLE_TAG;
    // change one and the other must follow.
    place(BTN_CIRCLE_TAG, "shape_s3", "Shapes");
    place(BTN_TEXT_TAG, "input_text_s2", "Text");
    // A tag of -1 tells place() to set no tag and to wire the press to setPaintColor() instead of
    // the dispatch.
    place(-1, "select_color_s2", "Colors");
    place(BTN_CLEAR_TAG, "easer_s2", "Eraser");
    place(BTN_MARK_TAG, "mark_s2", "Mark");
    place(BTN_MOVE_TAG, "hand_s2", "Move");
    place(BTN_ZOOM_TAG, "zoom_in_s2", "Zoom");
    mPhotoBtn_ = place(BTN_PICTURE_TAG, "picture_s2", "Image");
    // With an empty image name place() sets no background; this button shows separate images for
    // its normal and pressed states instead.
    auto exportBtn = place(BTN_EXPORT_TAG, "", "Export");
    exportBtn->setImage(wbToolImage("wb_save_n"));
    exportBtn->setImage(wbToolImage("wb_save_p"), ui::StateHighlighted);
    place(BTN_CLEARALL_TAG, "clear_all_s2", "Clear");
    // Placed after "Clear" (the bar scrolls): select-and-move and edit of the page's objects, undo,
    // redo, the connection panel and "More".
    place(BTN_SELECT_TAG, "select_move_s2", "Select");
    place(BTN_EDIT_TAG, "edit_s2", "Edit");
    mUndoBtn_ = place(BTN_UNDO_TAG, "undo_g.png", "Undo");
    mRedoBtn_ = place(BTN_REDO_TAG, "redo_g.png", "Redo");
    managerBtn_ = place(BTN_MANAGER_TAG, "administrator_interface_s2", "Members");
    moreBtn_ = place(BTN_MORE_TAG, "more_s2", "More");
    // Takes off the gap added after the last button. With 17 buttons nextX_ is 5 + 17 * 40 = 685,
    // so the content ends at 680, the right edge of "More".
    contentEnd_ = nextX_ - kGap;
    // The backdrop reaches past the last button, however far the bar scrolls.
    backdrop->setFrame(ui::Rect(0, 0, contentEnd_ + frame.size.width, frame.size.height));

    // Starts at nextX_, just past contentEnd_, and stays hidden, so it adds nothing to the
    // scrolling width.
    addDocBtn_ = std::make_shared<ui::Button>(ui::Rect(nextX_, kTop, kSide, kSide));
    addDocBtn_->setTag(BTN_NEWDOC_TAG);
    addDocBtn_->setBackgroundImage(wbToolImage("document-new.png"));
    addDocBtn_->addTarget(
        *this, [this] { changMode(BTN_NEWDOC_TAG); }, ui::TouchUpInside);
    addDocBtn_->setHidden(true);
    addSubview(addDocBtn_);
    // Not added to the bar here; it is reached through addPageBtn().
    addPageBtn_ = std::make_shared<ui::Button>(ui::Rect(0, kTop, kSide, kSide));
    addPageBtn_->setTag(BTN_NEWPAGE_TAG);
    addPageBtn_->setBackgroundImage(wbToolImage("add_slide_s2"));
    addPageBtn_->addTarget(
        *this, [this] { changMode(BTN_NEWPAGE_TAG); }, ui::TouchUpInside);
    setContentSize({contentEnd_, frame.size.height});
}

std::shared_ptr<ui::Button> ToolBox::place(int tag, const std::string& image, const std::string& caption) {
    auto b = std::make_shared<ui::Button>(ui::Rect(nextX_, kTop, kSide, kSide));
    if (tag >= 0) b->setTag(tag);
    if (!image.empty()) b->setBackgroundImage(wbToolImage(image));
    if (tag == -1)
        b->addTarget(
            *this, [this] { setPaintColor(); }, ui::TouchUpInside);
    else
        b->addTarget(
            *this, [this, tag] { changMode(tag); }, ui::TouchUpInside);
    addSubview(b);
    // Two wider than the button on each side, which centres the caption under it; at 39 wide it
    // still fits the step of 40 without touching the next caption.
    auto label = std::make_shared<ui::Label>(ui::Rect(nextX_ - 2, kTop + kSide, 39, 12));
    label->setText(ui::localized(caption));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::lightGray());
    label->setFont(ui::Font::boldSystemFont(8));
    label->setBackgroundColor(ui::Color::clear());
    addSubview(label);
    nextX_ += kSide + kGap;
    return b;
}

void ToolBox::setPaintColor() {
    if (auto* d = toolBoxDelegate_.get()) d->toolBox_chosePaintStyle(*this);
    // The weak reference is read again because the first call may have led to the delegate's end.
    if (auto* d = toolBoxDelegate_.get()) d->toolBox_hideTextInput(*this);
}

// Hides the text input for any tag, even one the range check then rejects. The highlight part does
// not depend on a delegate being set.
void ToolBox::changMode(int tag) {
    ToolBoxDelegate* d = toolBoxDelegate_.get();
    if (d) d->toolBox_hideTextInput(*this);
    // Handled before the range check, which would turn its tag of 30 away.
    if (tag == BTN_MORE_TAG) {
        if ((d = toolBoxDelegate_.get())) d->toolBox_More(*this);
        return;
    }
    // Lets through 0 to 24, the tags up to BTN_COBROWSE_TAG.
    if (tag < 0 || tag >= 25) return;
    bool highlight = false;
    d = toolBoxDelegate_.get();
    if (d) {
        switch (tag) {
        // The paint mode numbers are not the tags: BTN_RECT_TAG is 2 but selects mode 3, while
        // BTN_CLEAR_TAG is 3 and selects mode 2. Passing the tag on directly would choose the
        // wrong tool.
        case BTN_LINE_TAG:
            d->toolBox_SetPaintMode(0);
            break;
        case BTN_BRUSH_TAG:
            d->toolBox_SetPaintMode(1);
            break;
        case BTN_RECT_TAG:
            d->toolBox_SetPaintMode(3);
            break;
        case BTN_CLEAR_TAG:
            d->toolBox_SetPaintMode(2);
            break;
        case BTN_CIRCLE_TAG:
            d->toolBox_choseShapeModeTag(*this);
            break;
        case BTN_UNDO_TAG:
            d->toolBox_UndoTag(*this);
            break;
        case BTN_REDO_TAG:
            d->toolBox_RedoTag(*this);
            break;
        case BTN_FILL_TAG:
            break;
        case BTN_MOVE_TAG:
            d->toolBox_SetPaintMode(7);
            break;
        case BTN_TEXT_TAG:
            d->toolBox_SetPaintMode(8);
            break;
        case BTN_WIDTH_TAG:
            d->toolBox_WidthTag(*this);
            break;
        case BTN_PICTURE_TAG:
            d->toolBox_InsertPicture(*this);
            break;
        case BTN_EXPORT_TAG:
            d->toolBox_SavePicture(*this);
            break;
        case BTN_CLEARALL_TAG:
            d->toolBox_ClearAllTag(*this);
            break;
        case BTN_GOTOPAGE_TAG:
            d->toolBox_GotoPage(*this);
            break;
        case BTN_NEWPAGE_TAG:
            d->toolBox_NewPage(*this);
            break;
        case BTN_NEWDOC_TAG:
            d->toolBox_NewDoc(*this);
            break;
        case BTN_CHATGROUP_TAG:
            d->toolBox_ChatGroup(*this);
            break;
        case BTN_MANAGER_TAG:
            d->toolBox_ConnectionManager(*this);
            break;
        case BTN_RETURN_TAG:
            d->toolBox_ReturnToCall(*this);
            break;
        case BTN_ZOOM_TAG:
            d->toolBox_SetPaintMode(10);
            break;
        case BTN_SELECT_TAG:
            d->toolBox_SetPaintMode(11);
            break;
        case BTN_EDIT_TAG:
            d->toolBox_SetPaintMode(12);
            break;
        case BTN_MARK_TAG:
            d->toolBox_SetPaintMode(13);
            break;
        case BTN_COBROWSE_TAG:
            d->toolBox_webView(*this);
            break;
        }
    }
    // Only these tags move the highlight. Others, such as undo or export, leave the current tool
    // marked, and so does BTN_TEXT_TAG although it sets a paint mode.
    switch (tag) {
    case BTN_CLEAR_TAG:
    case BTN_CIRCLE_TAG:
    case BTN_MOVE_TAG:
    case BTN_ZOOM_TAG:
    case BTN_SELECT_TAG:
    case BTN_EDIT_TAG:
    case BTN_MARK_TAG:
        highlight = true;
        break;
    default:
        break;
    }
    if (!highlight || previousMode_ == tag) return;
    // Going from Shapes (4) to the eraser (3) gives the old button "shape_s2" and the new one
    // "easer_s3". previousMode_ only ever takes tags from the list above, so it stays a valid
    // index into imageName.
    if (auto* old = dynamic_cast<ui::Button*>(viewWithTag(previousMode_)))
        old->setBackgroundImage(wbToolImage(std::string(imageName[size_t(previousMode_)]) + "_s2"));
    if (auto* now = dynamic_cast<ui::Button*>(viewWithTag(tag)))
        now->setBackgroundImage(wbToolImage(std::string(imageName[size_t(tag)]) + "_s3"));
    previousMode_ = tag;
}

} // namespace zavrel::whiteboard
