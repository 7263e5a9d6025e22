/*
 * Shows the scheduled messages in a table and deletes the ones swiped away. Each appearance asks
 * the host for the list; the answer arrives through dataComed, which sorts it into the array the
 * table rows are read from. That array is emptied when the screen disappears, so the rows come
 * from a new request next time. The host keeps a raw observer pointer from viewDidLoad until the
 * destructor clears it, so the host must outlive the controller.
 */
#include "screens/chat/ManageScheduleViewController.h"

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

namespace {

// A subtitle row whose detail keeps both its lines (time, then receiver) under the title.
class ScheduleCell : public ui::TableViewCell {
public:
    // "Cell" must match the identifier cellForRowAtIndexPath dequeues with, or no row would be
    // reused.
    ScheduleCell() : ui::TableViewCell(ui::TableViewCellStyle::Subtitle, "Cell") {}
    void layoutSubviews() override {
        // The base layout runs first because the title's x and width are read from it. The title
        // then takes y 6 to 28 and the detail 28 to 58, inside the 60 of kRowHeight.
        ui::TableViewCell::layoutSubviews();
        const ui::Rect title = textLabel()->frame();
        textLabel()->setFrame(ui::Rect(title.x(), 6, title.width(), 22));
        detailTextLabel()->setFont(ui::Font::systemFont(12));
        detailTextLabel()->setFrame(ui::Rect(title.x(), 28, title.width(), 30));
    }
};

} // namespace

ManageScheduleViewController::ManageScheduleViewController(ScheduleHost& host) : host_(host) {}

ManageScheduleViewController::~ManageScheduleViewController() {
    host_.setObserver(nullptr);
    // The table exists only once loadView has run. It holds plain pointers to this controller,
    // which must not remain if something else still keeps the table alive.
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void ManageScheduleViewController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::white());
    table_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, bounds.width(), bounds.height()),
                                             ui::TableViewStyle::Plain);
    root->addSubview(table_);
    setView(root);
}

void ManageScheduleViewController::viewDidLoad() {
    setTitle(ui::localized("Schedule message manager"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    isGettingList_ = false;
    host_.setObserver(this);
    list_.clear();
}

void ManageScheduleViewController::viewWillAppear(bool) {
    ui::ProgressHUD::showFor(*this, ui::localized("Loading Data..."));
    host_.getScheduleList();
    isGettingList_ = true;
}

void ManageScheduleViewController::viewWillDisappear(bool) {
    list_.clear();
    table_->reloadData();
}

void ManageScheduleViewController::refeshList() {
    // A refresh during the first load is dropped, since the answer already on its way fills the
    // list.
    if (isGettingList_) return;
    ui::ProgressHUD::showFor(*this, ui::localized("Loading Data..."));
    host_.getScheduleList();
}

void ManageScheduleViewController::dataComed(const std::optional<std::vector<ScheduleItem>>& items) {
    // No value means there is no list to show: the rows, the flag and the overlay stay as they
    // are. An empty list is a real answer and clears the table.
    if (!items) return;
    list_ = sortListArray(*items);
    table_->reloadData();
    isGettingList_ = false;
    ui::ProgressHUD::dismissFor(*this);
}

int ManageScheduleViewController::numberOfRowsInSection(ui::TableView&, int) {
    // With no rows to draw, the loading overlay is taken down here as well.
    if (list_.empty()) ui::ProgressHUD::dismissFor(*this);
    return int(list_.size());
}

ui::TableViewCellPtr ManageScheduleViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                         const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<ScheduleCell>();
    // A row index outside the list gets a bare cell instead of a read past the array's end.
    if (ip.row < 0 || size_t(ip.row) >= list_.size()) return cell;
    const ScheduleItem& item = list_[size_t(ip.row)];
    // An unknown kind has no title (a reused row's would name another message).
    const auto title = scheduleRowTitle(item);
    cell->textLabel()->setText(title ? title->text : std::string());
    cell->textLabel()->setTextColor(title && title->grey ? ui::Color::gray().withAlpha(0.6)
                                                         : ui::Color::black());
    // Without a matching contact, the party taken from the address stands in for the display name.
    const auto receiver = host_.contactFor(scheduleParty(item.to));
    ui::Label* detail = cell->detailTextLabel();
    detail->setText(scheduleRowDetail(item, receiver ? receiver->displayName : scheduleParty(item.to)));
    detail->setNumberOfLines(0);
    detail->setLineBreakMode(ui::LineBreakMode::WordWrap);
    detail->setTextColor(ui::Color::orange().withAlpha(0.7));
    // The avatar stays null without a contact or a path, and also when the file gives no image;
    // the stock icon covers these cases.
    ui::Image avatar;
    if (receiver && !receiver->avatarPath.empty()) avatar = ui::Image::fromFile(receiver->avatarPath);
    cell->imageView()->setImage(avatar.isNull() ? ui::Image::named("noavatar_icon_48.png") : avatar);
    return cell;
}

void ManageScheduleViewController::commitEditingStyle(ui::TableView& table,
                                                      ui::TableViewCellEditingStyle style,
                                                      const ui::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    if (ip.row < 0 || size_t(ip.row) >= list_.size()) return;
    // The id is read before the erase, which would shift the next item into this index. The array
    // shrinks before the table removes its row, so that the row count the table asks for already
    // matches. The row goes at once, without waiting for an answer from the host.
    host_.deleteScheduleSms(list_[size_t(ip.row)].id);
    list_.erase(list_.begin() + ip.row);
    table.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Left);
}

} // namespace zavrel::screens::chat
