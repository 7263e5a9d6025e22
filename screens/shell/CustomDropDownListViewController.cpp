/*
 * Shows an array of strings in a fixed 245 by 140 table and passes the tapped string to a weakly
 * held delegate. The controller is the table's data source and delegate, so the table asks it for
 * the row count and the cells. The array may be set before or after the view exists.
 */
#include "screens/shell/CustomDropDownListViewController.h"

namespace zavrel::screens {

namespace {
const char* const kCellIdentifier = "Cell";
}

CustomDropDownListViewController::CustomDropDownListViewController(ui::TableViewStyle style)
    : style_(style) {}

// setView shares table_ with the view hierarchy, so the table can outlive this controller;
// clearing both pointers stops it from calling back into a destroyed object.
CustomDropDownListViewController::~CustomDropDownListViewController() {
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void CustomDropDownListViewController::setDropDownArray(const std::vector<std::string>& items) {
    dropDownArray_ = items;
    if (table_) table_->reloadData();
}

void CustomDropDownListViewController::loadView() {
    table_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, 245, 140), style_);
    table_->setDataSource(this);
    table_->setDelegate(this);
    setView(table_);
}

void CustomDropDownListViewController::viewDidLoad() {
    contentSize_ = {245, 140};
}

int CustomDropDownListViewController::numberOfRowsInSection(ui::TableView&, int) {
    return int(dropDownArray_.size());
}

ui::TableViewCellPtr CustomDropDownListViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    // A reused cell still carries its former row's text, so the text is set on new and reused
    // cells alike.
    if (ip.row >= 0 && size_t(ip.row) < dropDownArray_.size())
        cell->textLabel()->setText(dropDownArray_[size_t(ip.row)]);
    return cell;
}

void CustomDropDownListViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (delegate_ && ip.row >= 0 && size_t(ip.row) < dropDownArray_.size())
        delegate_->dropDownItemSelected(dropDownArray_[size_t(ip.row)]);
}

} // namespace zavrel::screens
