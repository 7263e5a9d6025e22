#include "screens/contacts/SearchList.h"

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "screens/contacts/StringHelpers.h"

namespace zavrel::contacts {
namespace {

constexpr double kBarHeight = 44, kTileWidth = 80, kTileHeight = 88;
constexpr int kTilesPerRow = 4;
constexpr ui::Color kChosenColour = ui::Color::rgb(0, 122, 255);

void styleTile(ui::Button& tile, bool chosen) {
    tile.setSelected(chosen);
    tile.setBackgroundColor(chosen ? kChosenColour.withAlpha(0.15) : ui::Color::clear());
    tile.setBorderColor(chosen ? kChosenColour : ui::Color::clear());
}

std::shared_ptr<ui::Button> makeTile(const Person& person, size_t index) {
    const double x = double(index % kTilesPerRow) * kTileWidth;
    const double y = kBarHeight + double(index / kTilesPerRow) * kTileHeight;
    auto tile = std::make_shared<ui::Button>(ui::Rect(x, y, kTileWidth, kTileHeight));
    tile->setCornerRadius(6);
    tile->setBorderWidth(2);
    auto avatar = std::make_shared<ui::Label>(ui::Rect(16, 8, 48, 48));
    avatar->setBackgroundColor(ui::Color::rgb(200, 206, 214));
    avatar->setCornerRadius(24);
    avatar->setTextAlignment(ui::TextAlignment::Center);
    avatar->setFont(ui::Font::boldSystemFont(20));
    avatar->setTextColor(ui::Color::white());
    const std::string name = person.displayName.empty() ? person.mainNumber : person.displayName;
    avatar->setText(name.empty() ? "?" : substringFrom(name, 0, 1));
    auto label = std::make_shared<ui::Label>(ui::Rect(2, 60, kTileWidth - 4, 20));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::systemFont(12));
    label->setText(name);
    for (const auto& v : {avatar, label}) {
        v->setUserInteractionEnabled(false); // the tile takes the tap
        tile->addSubview(v);
    }
    styleTile(*tile, false);
    return tile;
}

} // namespace

ContactGridCell::ContactGridCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    auto button = [this](const std::string& title, int tag, double x, double width) {
        auto b = std::make_shared<ui::Button>(ui::Rect(x, 6, width, 32), ui::ButtonType::System);
        b->setTitle(title);
        b->setTitleFont(ui::Font::systemFont(15));
        b->setTag(tag);
        b->addTarget(
            *this,
            [this, tag] {
                if (actionDetail) actionDetail(tag);
            },
            ui::TouchUpInside);
        contentView()->addSubview(b);
        return b;
    };
    delete_ = button(ui::localized("Delete"), kDeleteTag, 8, 90);
    meeting_ = button(ui::localized("Invite to MCU conference"), kMeetingTag, 102, 210);
}

ui::Button* ContactGridCell::actionButton(int tag) const {
    return tag == kDeleteTag ? delete_.get() : tag == kMeetingTag ? meeting_.get() : nullptr;
}

void ContactGridCell::setTempbuddylist(const std::map<std::string, std::vector<Person>>& buddyList) {
    for (const auto& tile : tiles_)
        tile->removeFromSuperview();
    tiles_.clear();
    people_.clear();
    chosen_.clear();
    for (const auto& [group, people] : buddyList)
        for (const auto& person : people)
            people_.push_back(person);
    for (size_t i = 0; i < people_.size(); ++i) {
        auto tile = makeTile(people_[i], i);
        tile->addTarget(
            *this, [this, i] { toggle(i); }, ui::TouchUpInside);
        contentView()->addSubview(tile);
        tiles_.push_back(tile);
    }
}

void ContactGridCell::toggle(size_t index) {
    if (index >= people_.size()) return;
    const auto& person = people_[index];
    const auto it = std::find_if(chosen_.begin(), chosen_.end(),
                                 [&](const Person& p) { return p.xtarnId == person.xtarnId; });
    const bool chosen = it == chosen_.end();
    if (chosen)
        chosen_.push_back(person);
    else
        chosen_.erase(it);
    styleTile(*tiles_[index], chosen);
    if (passCheckedList) passCheckedList(chosen_);
}

void SearchList::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    tableView()->setTableHeaderView(nullptr);
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
}

ui::TableViewCellPtr SearchList::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath&) {
    auto cell = std::dynamic_pointer_cast<ContactGridCell>(
        table.dequeueReusableCellWithIdentifier(ContactGridCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<ContactGridCell>();
    cell->actionDetail = ui::tiedTo(*this, [this](int tag) { actionDetail(tag); });
    cell->passCheckedList =
        ui::tiedTo(*this, [this](const std::vector<Person>& chosen) { passCheckedList(chosen); });
    cell->setTempbuddylist(buddyList_);
    return cell;
}

void SearchList::actionDetail(int tag) {
    if (auto* d = delegate_.get()) d->passValue(tag);
}

void SearchList::passCheckedList(const std::vector<Person>& chosen) {
    if (auto* d = delegate_.get()) d->passList(chosen);
}

} // namespace zavrel::contacts
