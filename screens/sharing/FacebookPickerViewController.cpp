/*
 * Fetches friends or places through the host, filters them through the delegate and lets the user
 * tick rows in a table. loadData puts the answer into loaded_, refilter copies what the delegate
 * admits into shown_, and the table callbacks look rows up in shown_. The selection is held apart
 * from both lists as string keys, so it outlives filtering and reloading, and selection() turns
 * the keys back into entries by walking loaded_. Cancel and Done just notify the delegate; nothing
 * here dismisses the picker.
 */
#include "screens/sharing/FacebookPickerViewController.h"

#include <algorithm>

#include "kit/base/tsk_debug.h"

namespace zavrel::sharing {

namespace {
constexpr double kBarHeight = 44;

// An entry's identity in the selection: its id, else its name.
std::string keyOf(const social::GraphEntry& e) {
    // The prefixes keep an id and a name with the same text apart: id "42" gives "id:42", name
    // "42" gives "name:42". Entries without an id that share a name share a key, so they are
    // ticked together.
    return e.id.empty() ? "name:" + e.name : "id:" + e.id;
}
} // namespace

FacebookPickerViewController::FacebookPickerViewController(Kind kind,
                                                           std::shared_ptr<FacebookSessionHost> host)
    : kind_(kind), host_(std::move(host)) {}

// Stores the point without searching; loadData reads it, so set it first. Otherwise places are
// sought within 1000 metres of 0, 0.
void FacebookPickerViewController::setLocationCoordinate(double latitude, double longitude,
                                                         int radiusMetres) {
    latitude_ = latitude;
    longitude_ = longitude;
    radius_ = radiusMetres;
}

void FacebookPickerViewController::viewDidLoad() {
    auto* root = view();
    root->setBackgroundColor(ui::Color(1, 1, 1));
    const double width = root->bounds().size.width, height = root->bounds().size.height;
    auto bar = bar_ = std::make_shared<ui::View>(ui::Rect(0, 0, width, kBarHeight));
    bar->setBackgroundColor(ui::Color(0.23, 0.35, 0.6));
    bar->setAutoresizingMask(ui::FlexibleWidth);
    // The inset of 70 on each side keeps the title clear of the buttons, which end 68 points in
    // from either edge.
    titleLabel_ = std::make_shared<ui::Label>(ui::Rect(70, 0, width - 140, kBarHeight));
    titleLabel_->setText(title());
    titleLabel_->setTextColor(ui::Color(1, 1, 1));
    titleLabel_->setFont(ui::Font::boldSystemFont(16));
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setAutoresizingMask(ui::FlexibleWidth);
    bar->addSubview(titleLabel_);
    cancel_ = std::make_shared<ui::Button>(ui::Rect(4, 7, 64, 30), ui::ButtonType::System);
    cancel_->setTitle("Cancel");
    cancel_->setTitleColor(ui::Color(1, 1, 1));
    cancel_->addTarget(
        *this,
        [this] {
            if (delegate_) delegate_->pickerCancelled(*this);
        },
        ui::TouchUpInside);
    bar->addSubview(cancel_);
    // Mirrors Cancel: in a bar 320 wide it spans 252 to 316, and the flexible left margin keeps
    // that gap of 4 when the width changes.
    done_ = std::make_shared<ui::Button>(ui::Rect(width - 68, 7, 64, 30), ui::ButtonType::System);
    done_->setTitle("Done");
    done_->setTitleColor(ui::Color(1, 1, 1));
    done_->setAutoresizingMask(ui::FlexibleLeftMargin);
    done_->addTarget(
        *this,
        [this] {
            if (delegate_) delegate_->pickerDone(*this);
        },
        ui::TouchUpInside);
    bar->addSubview(done_);
    root->addSubview(bar);
    canvas_ = std::make_shared<ui::View>(ui::Rect(0, kBarHeight, width, std::max(0.0, height - kBarHeight)));
    canvas_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(canvas_);
    table_ = std::make_shared<ui::TableView>(canvas_->bounds(), ui::TableViewStyle::Plain);
    table_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    table_->setDataSource(this);
    table_->setDelegate(this);
    canvas_->addSubview(table_);
}

void FacebookPickerViewController::setShowsBar(bool on) {
    // Called for its effect: the view has to be loaded before bar_ and canvas_ exist.
    view();
    bar_->setHidden(!on);
    const auto bounds = view()->bounds();
    // In a view 480 high the canvas runs from 44 with height 436 under the bar, or from 0 with
    // height 480 without it.
    const double top = on ? kBarHeight : 0;
    canvas_->setFrame(ui::Rect(0, top, bounds.size.width, std::max(0.0, bounds.size.height - top)));
}

void FacebookPickerViewController::loadData() {
    view();
    if (titleLabel_) titleLabel_->setText(title());
    loading_ = true;
    // If loadData runs twice, the first answer carries 1 while generation_ is 2, so it is dropped
    // and loading_ stays true until the second arrives.
    const int generation = ++generation_;
    auto arrived = ui::tiedTo(*this, [this, generation](FacebookSessionHost::Entries entries) {
        if (generation != generation_) return;
        loading_ = false;
        // On failure the earlier entries stay in the table; only the loading mark has been
        // cleared.
        if (!entries) {
            TSK_DEBUG_WARN("Facebook picker: the list could not be had");
            return;
        }
        loaded_ = std::move(*entries);
        refilter();
    });
    if (kind_ == Kind::Friends)
        host_->friends(arrived);
    else
        host_->placesNear(latitude_, longitude_, radius_, arrived);
}

void FacebookPickerViewController::refilter() {
    shown_.clear();
    for (const auto& entry : loaded_)
        if (!delegate_ || delegate_->shouldIncludeUser(*this, entry)) shown_.push_back(entry);
    // The filter may be applied before the view is loaded, when there is no table yet; shown_ is
    // then ready for its first display.
    if (!table_) return;
    table_->reloadData();
}

void FacebookPickerViewController::updateView() {
    refilter();
}

void FacebookPickerViewController::clearSelection() {
    selectedIds_.clear();
    if (table_) table_->reloadData();
}

std::vector<social::GraphEntry> FacebookPickerViewController::selection() const {
    std::vector<social::GraphEntry> out;
    // Walks loaded_ rather than shown_, so a picked entry that the filter hides is still returned.
    // A key with no entry in the latest load is passed over.
    for (const auto& entry : loaded_)
        if (std::find(selectedIds_.begin(), selectedIds_.end(), keyOf(entry)) != selectedIds_.end())
            out.push_back(entry);
    return out;
}

ui::TableViewCellPtr FacebookPickerViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                         const ui::IndexPath& ip) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Entry");
    // A row outside shown_ gets a blank cell instead of reading past the end.
    if (ip.row >= 0 && size_t(ip.row) < shown_.size()) {
        const auto& entry = shown_[size_t(ip.row)];
        cell->textLabel()->setText(entry.name);
        const bool selected =
            std::find(selectedIds_.begin(), selectedIds_.end(), keyOf(entry)) != selectedIds_.end();
        cell->setAccessoryType(selected ? ui::TableViewCellAccessoryType::Checkmark
                                        : ui::TableViewCellAccessoryType::None);
    }
    return cell;
}

void FacebookPickerViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.row < 0 || size_t(ip.row) >= shown_.size()) return;
    // A tap toggles a friend; a place replaces the one picked before.
    const std::string key = keyOf(shown_[size_t(ip.row)]);
    const auto at = std::find(selectedIds_.begin(), selectedIds_.end(), key);
    if (at != selectedIds_.end()) {
        selectedIds_.erase(at);
    } else {
        // Picking place A and then B leaves B alone; tapping B again takes the branch above and
        // leaves nothing picked.
        if (kind_ == Kind::Places) selectedIds_.clear();
        selectedIds_.push_back(key);
    }
    // The whole table is reloaded because picking a place can also take the checkmark off another
    // row.
    table.reloadData();
}

} // namespace zavrel::sharing
