/*
 * Lays out a table cell with one permanent label and whatever value label or control a row adds.
 * Cells are reused, so a row should call clearForRow before adding its own parts; otherwise those
 * of the previous row remain. The permanent label's width depends on labelEnd_, which endLabelAt
 * sets and clearForRow resets, and both lay the cell out again at once.
 */
#include "screens/shell/CellLabell.h"

#include <algorithm>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextInput.h"

namespace zavrel::screens {

CellLabell::CellLabell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
    label_ = std::make_shared<ui::Label>();
    label_->setFont(ui::Font::systemFont(17));
    label_->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(label_);
}

void CellLabell::layoutSubviews() {
    // The base class lays out first, so the content bounds read next already allow for the
    // accessory.
    ui::TableViewCell::layoutSubviews();
    const ui::Rect content = contentView()->bounds();
    // Across the row; a value label, when there is one, sits over its right part from x 150.
    const double end = labelEnd_ > 0 ? std::min(labelEnd_ - 4, content.width() - 5) : content.width() - 5;
    // In a content view 320 wide the label spans 15 to 315; after endLabelAt(200) it spans 15 to
    // 196. The lower limit of 0 keeps a very narrow cell from producing a negative width.
    label_->setFrame(ui::Rect(15, 0, std::max(0.0, end - 15), content.height()));
}

void CellLabell::clearForRow() {
    // Views are collected first and removed afterwards, because removing them inside the loop
    // would change the list being walked.
    std::vector<ui::View*> remove;
    for (const auto& sub : contentView()->subviews()) {
        ui::View* v = sub.get();
        // The permanent label is itself a ui::Label and would match the test below.
        if (v == label_.get()) continue;
        if (dynamic_cast<ui::Control*>(v) || dynamic_cast<ui::Label*>(v) || dynamic_cast<ui::ImageView*>(v))
            remove.push_back(v);
    }
    for (ui::View* v : remove)
        v->removeFromSuperview();
    setAccessoryType(ui::TableViewCellAccessoryType::None);
    labelEnd_ = 0;
    label_->setAdjustsFontSizeToFitWidth(false);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    layoutSubviews();
}

std::shared_ptr<ui::Label> CellLabell::addValueLabel(const std::string& text) {
    layoutSubviews(); // the accessory set for this row takes its room first
    // 154 is the 150 start plus the 4-point right gap: a width of 320 gives a label 166 wide,
    // ending at 316.
    const double width = contentView()->bounds().width() - 154;
    auto value = std::make_shared<ui::Label>(ui::Rect(150, 4, width > 0 ? width : 0, 36));
    value->setTextAlignment(ui::TextAlignment::Right);
    value->setAdjustsFontSizeToFitWidth(true);
    value->setBackgroundColor(ui::Color::clear());
    value->setText(text);
    contentView()->addSubview(value);
    return value;
}

void CellLabell::endLabelAt(double x) {
    labelEnd_ = x;
    label_->setAdjustsFontSizeToFitWidth(true);
    layoutSubviews();
}

void CellLabell::addAtRight(const std::shared_ptr<ui::View>& control) {
    layoutSubviews();
    const ui::Rect content = contentView()->bounds();
    // The control must have its size before it is passed in; just its position is replaced. One 80
    // wide in a 320 view lands at x 236.
    const ui::Rect own = control->frame();
    control->setFrame(ui::Rect(content.width() - own.width() - 4, 8, own.width(), own.height()));
    contentView()->addSubview(control);
}

std::shared_ptr<CellLabell> dequeueCellLabell(ui::TableView& table, const std::string& identifier) {
    // A cell of another class under this identifier makes the cast null, and a new cell is made
    // instead.
    if (auto reused =
            std::dynamic_pointer_cast<CellLabell>(table.dequeueReusableCellWithIdentifier(identifier)))
        return reused;
    return std::make_shared<CellLabell>(identifier);
}

} // namespace zavrel::screens
