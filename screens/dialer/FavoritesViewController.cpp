#include "screens/dialer/FavoritesViewController.h"

#include <algorithm>
#include <map>

#include "engine/services/NgnFavoriteEventArgs.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "screens/call/CallIcons.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactTree.h"

namespace zavrel::dialer {

namespace {

constexpr int kKindSheet = 1;

// The media kind icons, each drawn once and kept for the life of the process.
ui::Image imageForMediaType(int mediaType) {
    static const std::map<std::string, const char*> kGlyphs = {{"type_audio", "call-start-symbolic"},
                                                               {"type_video", "camera-web-symbolic"},
                                                               {"type_sms", "mail-unread-symbolic"}};
    static std::map<std::string, ui::Image> cache;
    const std::string icon = favoriteIcon(mediaType);
    auto found = kGlyphs.find(icon);
    if (found == kGlyphs.end()) return {};
    auto& image = cache[icon];
    if (image.isNull()) image = call::callIcon(found->second, ui::Color::tint(), 24);
    return image;
}

ui::Image defaultAvatar() {
    static const ui::Image image = ui::Image::named("noavatar_icon_48.png");
    return image;
}

} // namespace

FavoriteCell::FavoriteCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    imageViewAvatar_ = std::make_shared<ui::ImageView>(ui::Rect(8, 6, 40, 40));
    imageViewAvatar_->setCornerRadius(6);
    labelDisplayName_ = std::make_shared<ui::Label>(ui::Rect(58, 6, 190, 40));
    labelDisplayName_->setFont(ui::Font::boldSystemFont(16));
    imageViewStatus_ = std::make_shared<ui::View>(ui::Rect(254, 20, 12, 12));
    imageViewStatus_->setCornerRadius(6);
    imageViewPhoneType_ = std::make_shared<ui::ImageView>(ui::Rect(280, 14, 24, 24));
    for (const auto& v : {std::static_pointer_cast<ui::View>(imageViewAvatar_),
                          std::static_pointer_cast<ui::View>(labelDisplayName_), imageViewStatus_,
                          std::static_pointer_cast<ui::View>(imageViewPhoneType_)})
        contentView()->addSubview(v);
}

void FavoriteCell::setFavorite(const FavoriteRow* favorite, FavoritesHost& host) {
    labelDisplayName_->setText("");
    if (!favorite) return;
    labelDisplayName_->setText(favorite->displayName);
    phoneTypeIcon_ = favoriteIcon(favorite->mediaType);
    imageViewPhoneType_->setImage(imageForMediaType(favorite->mediaType));
    const int status = host.presence(favorite->number).value_or(0);
    statusIcon_ = contacts::presenceIconName(status);
    imageViewStatus_->setBackgroundColor(contacts::presenceColor(status));
    const ui::Image avatar = host.avatar(favorite->number);
    imageViewAvatar_->setImage(avatar.isNull() ? defaultAvatar() : avatar);
}

FavoritesViewController::FavoritesViewController(std::shared_ptr<FavoritesHost> host)
    : host_(std::move(host)) {
    setTitle(ui::localized("Favorites"));
}

FavoritesViewController::~FavoritesViewController() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void FavoritesViewController::viewDidLoad() {
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::white());
    const ui::Rect bounds = root->bounds();
    tableView_ = std::make_shared<ui::TableView>(bounds, ui::TableViewStyle::Plain);
    tableView_->setRowHeight(52);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(tableView_);

    viewNoFavorites_ = std::make_shared<ui::View>(bounds);
    viewNoFavorites_->setBackgroundColor(ui::Color::rgb(240, 240, 240));
    auto star = std::make_shared<ui::ImageView>(ui::Rect(bounds.width() / 2 - 32, 90, 64, 64));
    star->setImage(call::callIcon("starred-symbolic", ui::Color::lightGray(), 64));
    viewNoFavorites_->addSubview(star);
    auto label = std::make_shared<ui::Label>(ui::Rect(20, 170, bounds.width() - 40, 24));
    label->setText(ui::localized("No favorites yet"));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::darkGray());
    viewNoFavorites_->addSubview(label);
    buttonAddFavorite_ =
        std::make_shared<ui::Button>(ui::Rect(60, 214, bounds.width() - 120, 40), ui::ButtonType::System);
    buttonAddFavorite_->setTitle(ui::localized("Add Favorite"));
    buttonAddFavorite_->setBorderColor(ui::Color::gray());
    buttonAddFavorite_->setBorderWidth(2);
    buttonAddFavorite_->setCornerRadius(10);
    buttonAddFavorite_->addTarget(
        *this, [this] { onButtonAddFavoriteClick(); }, ui::TouchUpInside);
    viewNoFavorites_->addSubview(buttonAddFavorite_);
    // The address-book path: the second add button, on the empty view and under the rows.
    auto addressBookButton = [&](ui::Rect frame) {
        auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::System);
        button->setTitle(ui::localized("From Address Book"));
        button->setBorderColor(ui::Color::gray());
        button->setBorderWidth(2);
        button->setCornerRadius(10);
        button->addTarget(
            *this, [this] { onButtonAddFromAddressBookClick(); }, ui::TouchUpInside);
        return button;
    };
    buttonAddFromAddressBook_ = addressBookButton(ui::Rect(60, 266, bounds.width() - 120, 40));
    viewNoFavorites_->addSubview(buttonAddFromAddressBook_);
    auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), 60));
    buttonAddFromAddressBookUnderRows_ = addressBookButton(ui::Rect(60, 10, bounds.width() - 120, 40));
    footer->addSubview(buttonAddFromAddressBookUnderRows_);
    tableView_->setTableFooterView(footer);
    root->addSubview(viewNoFavorites_);

    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    center.addObserver(this, engine::kNgnFavoriteEventArgs_Name, [this](const foundation::Notification& n) {
        if (auto e = n.objectAs<engine::NgnFavoriteEventArgs>())
            onFavoritesEvent(e->eventType(), e->favoriteId());
    });
    center.addObserver(this, engine::kNgnHistoryEventArgs_Name, [this](const foundation::Notification&) {
        refreshDataAndReload();
        refreshView();
    });
    center.addObserver(this, engine::kNgnPresenceEventArgs_Name, [this](const foundation::Notification& n) {
        auto e = n.objectAs<engine::NgnPresenceEventArgs>();
        if (!e) return;
        if (e->eventType() == engine::PRESENCE_REFRESHED ||
            (e->eventType() == engine::PRESENCE_CHANGED && e->presence()))
            refreshDataAndReload();
    });
    navigationItemEdit_ =
        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Edit, [this] { setEditingTable(true); });
    navigationItemDone_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Done,
                                                              [this] { setEditingTable(false); });
    navigationItemAdd_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Add,
                                                             [this] { onButtonAddFavoriteClick(); });
    refreshData();
}

void FavoritesViewController::viewDidAppear(bool) {
    refreshDataAndReload();
}

void FavoritesViewController::refreshData() {
    favorites_ = host_->favorites();
    sortFavorites(favorites_);
    refreshView();
}

void FavoritesViewController::reloadData() {
    if (tableView_) tableView_->reloadData();
}

void FavoritesViewController::refreshDataAndReload() {
    refreshData();
    reloadData();
}

void FavoritesViewController::refreshView() {
    if (!tableView_) return;
    const bool has = !favorites_.empty();
    if (!has) tableView_->setEditing(false, false);
    tableView_->setHidden(!has);
    viewNoFavorites_->setHidden(has);
    std::vector<ui::BarButtonItemPtr> items;
    for (auto b : favoritesBarButtons(has, tableView_->isEditing()))
        items.push_back(b == FavoritesBarButton::Add    ? navigationItemAdd_
                        : b == FavoritesBarButton::Edit ? navigationItemEdit_
                                                        : navigationItemDone_);
    navigationItem().setRightBarButtonItems(items);
}

void FavoritesViewController::setEditingTable(bool on) {
    tableView_->setEditing(on, true);
    refreshView();
}

void FavoritesViewController::onFavoritesEvent(int type, int64_t favoriteId) {
    switch (type) {
    case engine::FAVORITE_ITEM_ADDED:
        // Appended at the end, as the notification brings it; the next reload sorts it.
        if (auto added = host_->favoriteWithId(favoriteId)) favorites_.push_back(*added);
        reloadData();
        break;
    case engine::FAVORITE_ITEM_REMOVED:
        favorites_.erase(std::remove_if(favorites_.begin(), favorites_.end(),
                                        [&](const FavoriteRow& f) { return f.id == favoriteId; }),
                         favorites_.end());
        reloadData();
        break;
    case 2:
    case 3:
        reloadData();
        break;
    default:
        refreshDataAndReload();
        break;
    }
    refreshView();
}

ui::TableViewCellPtr FavoritesViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<FavoriteCell>(
        table.dequeueReusableCellWithIdentifier(FavoriteCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<FavoriteCell>();
    cell->setFavorite(size_t(ip.row) < favorites_.size() ? &favorites_[size_t(ip.row)] : nullptr, *host_);
    return cell;
}

void FavoritesViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (size_t(ip.row) >= favorites_.size()) return;
    const FavoriteRow favorite = favorites_[size_t(ip.row)];
    switch (favoriteAction(favorite.mediaType)) {
    case FavoriteAction::Chat:
        host_->openChat(favorite.number, navigationController());
        break;
    case FavoriteAction::AudioCall:
        host_->makeAudioCall(favorite.number);
        break;
    case FavoriteAction::AudioVideoCall:
        host_->makeAudioVideoCall(favorite.number);
        break;
    case FavoriteAction::None:
        break;
    }
}

void FavoritesViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                 const ui::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || size_t(ip.row) >= favorites_.size()) return;
    // The row goes when the storage service's notification arrives.
    host_->deleteFavorite(favorites_[size_t(ip.row)].id);
}

void FavoritesViewController::onButtonAddFavoriteClick() {
    newContact_ = std::make_shared<contacts::BuddyListContact>(host_->contactsHost());
    newContact_->setDelegate(this);
    newContact_->setIsShowBackBtn(true);
    newContact_->setIsShowDoneBtn(false);
    auto picker = newContact_;
    presentViewController(picker, true, [picker] {
        picker->setIsSingle(false);
        picker->option(); // single choice: a tap picks one
    });
}

void FavoritesViewController::dismissPicker() {
    // The picker is kept until the next add: this runs inside its own touch handling.
    if (newContact_ && newContact_->presentingViewController()) newContact_->dismissViewController(true);
}

void FavoritesViewController::shouldContinueAfterClickContact(const contacts::Person& person) {
    pickedNumber_ = person.mainNumber;
    dismissPicker();
    if (pickedNumber_.empty()) return;
    addPicked(4);
}

void FavoritesViewController::dismissContactView() {
    dismissPicker();
}

void FavoritesViewController::addPicked(int mediaType) {
    if (pickedNumber_.empty()) return;
    if (host_->favoriteExists(pickedNumber_, mediaType)) {
        ui::AlertView::create(ui::localized("Warning"), ui::localized("The same favorite already exists!"),
                              nullptr, ui::localized("OK"))
            ->show();
        return;
    }
    if (!host_->addFavorite(pickedNumber_, mediaType))
        ui::AlertView::create(ui::localized("Warning"), ui::localized("The favorite could not be added."),
                              nullptr, ui::localized("OK"))
            ->show();
}

void FavoritesViewController::onButtonAddFromAddressBookClick() {
    peoplePicker_ = std::make_shared<ui::PeoplePickerNavigationController>();
    peoplePicker_->setPeoplePickerDelegate(this);
    peoplePicker_->setDisplayedProperties({ui::ABPersonProperty::Phone});
    presentViewController(peoplePicker_, true);
}

void FavoritesViewController::peoplePickerNavigationControllerDidCancel(
    ui::PeoplePickerNavigationController&) {
    dismissViewController(true);
}

bool FavoritesViewController::shouldContinueAfterSelectingPerson(ui::PeoplePickerNavigationController&,
                                                                 const ui::ABPerson&) {
    return true; // the person's phone numbers follow
}

bool FavoritesViewController::shouldContinueAfterSelectingPersonProperty(
    ui::PeoplePickerNavigationController&, const ui::ABPerson& person, ui::ABPersonProperty property,
    int identifier) {
    if (property != ui::ABPersonProperty::Phone || identifier < 0 ||
        size_t(identifier) >= person.phones.size())
        return false;
    const std::string number = person.phones[size_t(identifier)].value;
    // The picker itself is kept until the next add: this runs inside its own touch handling.
    if (peoplePicker_ && peoplePicker_->presentingViewController())
        peoplePicker_->dismissViewController(true);

    return shouldContinueAfterPickingNumber(number);
}

bool FavoritesViewController::shouldContinueAfterPickingNumber(const std::string& number) {
    pickedNumber_ = number;
    if (number.empty()) return false;
    std::vector<std::string> titles;
    for (const auto& kind : favoriteKinds())
        titles.push_back(ui::localized(kind.title));
    auto sheet = ui::ActionSheet::create(
        addFavoriteSheetTitle(ui::localized("Add"), number, ui::localized("to Favorites as")), this,
        ui::localized("Cancel"), "", titles);
    sheet->setTag(kKindSheet);
    sheet->setPresenter(*this);
    sheet->showInView(view());
    return false;
}

void FavoritesViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (sheet.tag() != kKindSheet || index == sheet.cancelButtonIndex()) return;
    const auto& kinds = favoriteKinds();
    if (index < 0 || size_t(index) >= kinds.size()) return;
    addPicked(kinds[size_t(index)].mediaType);
}

} // namespace zavrel::dialer
