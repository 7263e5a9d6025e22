// The favourites: numbers with what a tap does (voice call, video call or chat), with presence and
// avatar, deleted by a swipe and added from a contact picked in the buddy list or a number picked in
// the address book.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/TableDelegate.h"
#include "screens/dialer/FavoritesHost.h"

namespace zavrel::contacts {
class BuddyListContact;
}

namespace zavrel::dialer {

class FavoriteCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "FavoriteCellIdentifier";
    FavoriteCell();
    void setFavorite(const FavoriteRow* favorite, FavoritesHost& host);

    ui::Label* labelDisplayName() const { return labelDisplayName_.get(); }
    ui::ImageView* imageViewPhoneType() const { return imageViewPhoneType_.get(); }
    ui::View* imageViewStatus() const { return imageViewStatus_.get(); }
    ui::ImageView* imageViewAvatar() const { return imageViewAvatar_.get(); }
    // Names of what is shown: the media kind's icon and the presence icon.
    const std::string& phoneTypeIcon() const { return phoneTypeIcon_; }
    const std::string& statusIcon() const { return statusIcon_; }

private:
    std::shared_ptr<ui::Label> labelDisplayName_;
    std::shared_ptr<ui::ImageView> imageViewPhoneType_, imageViewAvatar_;
    std::shared_ptr<ui::View> imageViewStatus_;
    std::string phoneTypeIcon_, statusIcon_;
};

class FavoritesViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::ActionSheetDelegate,
                                public contacts::TableDelegate,
                                public ui::PeoplePickerNavigationControllerDelegate {
public:
    explicit FavoritesViewController(std::shared_ptr<FavoritesHost> host);
    ~FavoritesViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void refreshData();
    void reloadData();
    void refreshDataAndReload();
    void refreshView();
    void onButtonAddFavoriteClick();
    // The address-book path: a person's phone numbers, one picked becomes a favourite of a chosen kind.
    void onButtonAddFromAddressBookClick();
    // A number picked from the address book: the "to Favorites as" sheet.
    bool shouldContinueAfterPickingNumber(const std::string& number);

    const std::vector<FavoriteRow>& favorites() const { return favorites_; }
    ui::TableView* tableView() const { return tableView_.get(); }
    ui::View* viewNoFavorites() const { return viewNoFavorites_.get(); }
    ui::Button* buttonAddFavorite() const { return buttonAddFavorite_.get(); }
    ui::Button* buttonAddFromAddressBook() const { return buttonAddFromAddressBook_.get(); }
    // The same path under the rows, once there are favourites.
    ui::Button* buttonAddFromAddressBookUnderRows() const { return buttonAddFromAddressBookUnderRows_.get(); }
    contacts::BuddyListContact* newContact() const { return newContact_.get(); }
    ui::PeoplePickerNavigationController* peoplePicker() const { return peoplePicker_.get(); }

    // ui::TableViewDataSource / ui::TableViewDelegate
    int numberOfRowsInSection(ui::TableView&, int) override { return int(favorites_.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    // ui::ActionSheetDelegate
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    // contacts::TableDelegate
    void shouldContinueAfterClickContact(const contacts::Person& person) override;
    void dismissContactView() override;
    // ui::PeoplePickerNavigationControllerDelegate
    void peoplePickerNavigationControllerDidCancel(ui::PeoplePickerNavigationController&) override;
    bool shouldContinueAfterSelectingPerson(ui::PeoplePickerNavigationController&,
                                            const ui::ABPerson&) override;
    bool shouldContinueAfterSelectingPersonProperty(ui::PeoplePickerNavigationController&,
                                                    const ui::ABPerson&, ui::ABPersonProperty,
                                                    int identifier) override;

private:
    void onFavoritesEvent(int type, int64_t favoriteId);
    void addPicked(int mediaType);
    void dismissPicker();
    void setEditingTable(bool on);

    std::shared_ptr<FavoritesHost> host_;
    std::vector<FavoriteRow> favorites_;
    std::string pickedNumber_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> viewNoFavorites_;
    std::shared_ptr<ui::Button> buttonAddFavorite_, buttonAddFromAddressBook_,
        buttonAddFromAddressBookUnderRows_;
    std::shared_ptr<contacts::BuddyListContact> newContact_;
    std::shared_ptr<ui::PeoplePickerNavigationController> peoplePicker_;
    ui::BarButtonItemPtr navigationItemEdit_, navigationItemDone_, navigationItemAdd_;
};

} // namespace zavrel::dialer
