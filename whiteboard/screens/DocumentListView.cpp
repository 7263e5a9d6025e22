/*
 * Shows document names as the rows of a plain table, acting as its data source and delegate:
 * setDocumentNames swaps the list and reloads, the table asks back for cells, and a tap sends the
 * row index to the delegate.
 */
#include "whiteboard/screens/DocumentListView.h"

#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"

namespace zavrel::whiteboard {

DocumentListView::DocumentListView(const ui::Rect& frame) : ui::View(frame) {
    // The table sits at the view's own frame rectangle, origin included.
    mDocumentTable_ = std::make_shared<ui::TableView>(frame, ui::TableViewStyle::Plain);
    mDocumentTable_->setBackgroundColor(ui::Color::white());
    mDocumentTable_->setDataSource(this);
    mDocumentTable_->setDelegate(this);
    addSubview(mDocumentTable_);
}

DocumentListView::~DocumentListView() {
    // The table is held by shared pointer and another holder could keep it alive, so both pointers
    // back to this view are cleared before it goes.
    mDocumentTable_->setDataSource(nullptr);
    mDocumentTable_->setDelegate(nullptr);
}

void DocumentListView::setDocumentNames(std::vector<std::string> names) {
    mDocumentName_ = std::move(names);
    mDocumentTable_->reloadData();
}

ui::TableViewCellPtr DocumentListView::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    auto label = std::make_shared<ui::Label>(ui::Rect(5, 5, 200, 30));
    label->setBackgroundColor(ui::Color::clear());
    // A row outside the list keeps an empty label instead of reading past the vector.
    if (ip.row >= 0 && ip.row < int(mDocumentName_.size())) label->setText(mDocumentName_[size_t(ip.row)]);
    cell->contentView()->addSubview(label);
    return cell;
}

std::string DocumentListView::titleForHeaderInSection(ui::TableView&, int) {
    return ui::localized("Document");
}

void DocumentListView::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (auto* d = delegate_.get()) d->changeDocument(ip.row);
}

} // namespace zavrel::whiteboard
