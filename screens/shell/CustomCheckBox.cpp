/*
 * Turns taps into state changes: the constructor wires a tap to checkBoxClick, which calls the
 * delegate while isChecked() still gives the old value, then flips through setCheck, so flag and
 * picture change together.
 */
#include "screens/shell/CustomCheckBox.h"

namespace zavrel::screens {

namespace {
ui::Image pictureFor(bool checked) {
    return ui::Image::named(checked ? "checkbox_ticked.png" : "checkbox_not_ticked.png");
}
} // namespace

CustomCheckBox::CustomCheckBox(const ui::Rect& frame) : ui::Button(frame) {
    setContentHorizontalAlignment(ui::TextAlignment::Left);
    setImage(pictureFor(false), ui::StateNormal);
    addTarget([this] { checkBoxClick(); }, ui::TouchUpInside);
}

void CustomCheckBox::setCheck(bool checked) {
    isChecked_ = checked;
    setImage(pictureFor(checked), ui::StateNormal);
}

void CustomCheckBox::checkBoxClick() {
    if (checkDelegate_) checkDelegate_->checkInsite(tag());
    setCheck(!isChecked_);
}

} // namespace zavrel::screens
