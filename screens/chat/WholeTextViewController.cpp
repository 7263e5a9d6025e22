/*
 * Splits a long text into pieces once, at construction, and shows each piece as a table row
 * holding one label. Row heights are measured on demand and cached for the table's current width,
 * and the cell code takes its label height from that same cache. Copy uses the untouched text, not
 * the pieces.
 */
#include "screens/chat/WholeTextViewController.h"

#include "platform/foundation/TextSplit.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatStyle.h"

namespace zavrel::screens::chat {

namespace {

constexpr double kInset = 12;
constexpr int kPieceLabelTag = 701;

// A piece's line break ends its row: the label does not show it as an empty last line.
std::string shownPiece(const std::string& piece) {
    // Just one break is dropped: "a\n\n" becomes "a\n", so a blank line of the text itself still
    // shows.
    return !piece.empty() && piece.back() == '\n' ? piece.substr(0, piece.size() - 1) : piece;
}

} // namespace

// The pieces are cut from text_, not from the moved-from parameter, so text_ must stay declared
// before pieces_.
WholeTextViewController::WholeTextViewController(std::string text)
    : text_(std::move(text)), pieces_(foundation::textPieces(text_, kPieceBytes)) {
    navigationItem().setTitle(ui::localized("Message"));
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::localized("Copy"), ui::BarButtonItemStyle::Plain, ui::tiedTo(*this, [this] { copyText(); })));
}

WholeTextViewController::~WholeTextViewController() {
    // The table holds plain pointers to this controller and may outlive it through its superview.
    // It is null when the view was never loaded.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void WholeTextViewController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::white());
    tableView_ = std::make_shared<ui::TableView>(bounds, ui::TableViewStyle::Plain);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(tableView_);
    setView(root);
}

void WholeTextViewController::copyText() {
    ui::Pasteboard::setString(text_);
}

std::string WholeTextViewController::shownText() const {
    std::string out;
    // Joins the stored pieces with their line breaks, which shownPiece() strips for display.
    for (const std::string& piece : pieces_)
        out += piece;
    return out;
}

int WholeTextViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(pieces_.size());
}

double WholeTextViewController::heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    const size_t row = static_cast<size_t>(ip.row);
    // A negative row turns into a huge size_t and is caught here too.
    if (row >= pieces_.size()) return 0;
    // Wrapping depends on the width, so a new width, as after a rotation, discards all the
    // heights.
    if (measuredWidth_ != table.bounds().width()) {
        measuredWidth_ = table.bounds().width();
        heights_.assign(pieces_.size(), 0);
    }
    // Measured with the same font, trimmed text and side insets as the label in
    // cellForRowAtIndexPath. If one of them changes in one place only, text gets clipped or gaps
    // appear. A table 320 wide measures at 296.
    if (heights_[row] == 0)
        heights_[row] =
            ui::measureText(shownPiece(pieces_[row]), style::textFont(), measuredWidth_ - 2 * kInset).height;
    return heights_[row];
}

ui::TableViewCellPtr WholeTextViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("WholeTextPiece");
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "WholeTextPiece");
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        // The label is made once per cell and found again by its tag when the cell is reused.
        auto label = std::make_shared<ui::Label>();
        label->setTag(kPieceLabelTag);
        label->setFont(style::textFont());
        label->setNumberOfLines(0);
        cell->contentView()->addSubview(label);
    }
    const size_t row = static_cast<size_t>(ip.row);
    if (auto* label = dynamic_cast<ui::Label*>(cell->contentView()->viewWithTag(kPieceLabelTag))) {
        const double height = row < pieces_.size() ? heightForRowAtIndexPath(table, ip) : 0;
        label->setFrame(ui::Rect(kInset, 0, table.bounds().width() - 2 * kInset, height));
        // A reused cell still carries its former piece, so the text is set even for a row out of
        // range.
        label->setText(row < pieces_.size() ? shownPiece(pieces_[row]) : std::string());
    }
    return cell;
}

} // namespace zavrel::screens::chat
