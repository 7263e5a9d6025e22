// One contact: name (with account), avatar, its numbers and e-mail addresses, the footer buttons
// (message, video call, voice call, favourite) and the bar actions that fit its kind. The screens
// of other features (chat, calls) and the stores (favourites, friends) are reached through the host.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/VCard.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/AddContactRoutine.h"
#include "screens/contacts/ContactDetailsModel.h"

namespace ui {
class Button;
class Label;
class BarButtonItem;
} // namespace ui

namespace zavrel::contacts {

struct DetailsEntry {
    int type = 1; // 1 phone, 2 e-mail, 3 the number on the service
    std::string description, number;
    std::string normalized; // dialable form
};

struct DetailsContact {
    std::string xtarnId, displayName, accountName;
    bool isXTARNContact = false;
    std::optional<addressbook::ABPerson> person; // the address-book record, when it has one
    std::vector<DetailsEntry> allNumbers;        // rows
    std::vector<DetailsEntry> phoneNumbers() const;
};

class ContactDetailsHost {
public:
    virtual ~ContactDetailsHost() = default;
    virtual std::optional<std::string> ownId() = 0;
    virtual bool engineKnowsContact(const std::string& xtarnId) = 0;
    virtual bool isPersonalFriend(const std::string& xtarnId) = 0;
    // False when that screen is not available here (the window then says so).
    virtual bool openChat(const std::string& number) = 0;
    virtual bool call(const std::string& number, bool video) = 0;
    virtual bool hasFavorite(const std::string& number) = 0;
    // False when the favourite was not stored.
    virtual bool addFavorite(const std::string& number) = 0;
    // The bar actions. Blocking web requests, called off the main thread: the move (x=3050, then the
    // friend service's move from the first group holding the contact), the delete (x=3060, then the
    // friend service); false when the server refused or did not answer.
    virtual std::vector<std::string> groupNames() = 0;
    virtual std::vector<std::string> groupsIncludingContact(const std::string& xtarnId) = 0;
    virtual std::shared_ptr<AddContactServices> addContactServices() = 0;
    virtual bool moveContact(const std::string& xtarnId, const std::string& wireGroup) = 0;
    virtual bool deleteContact(const std::string& xtarnId) = 0;
};

class ContactDetailsController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::ActionSheetDelegate,
                                 public ui::AlertViewDelegate {
public:
    enum class Footer { TextMessage = 1, VideoCall = 2, AddToFavorites = 3, VoiceCall = 5 };

    explicit ContactDetailsController(std::shared_ptr<ContactDetailsHost> host);
    ~ContactDetailsController() override;

    void setContact(std::optional<DetailsContact> contact) { contact_ = std::move(contact); }
    void setShowFooter(bool on) { showFooter_ = on; } // stored only: the footer always shows

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The footer buttons (their tags are the Footer values).
    void onButtonClicked(Footer which);

    ui::Label* nameLabel() const { return name_.get(); }
    ui::TableView* tableView() const { return table_.get(); }
    ui::Button* footerButton(Footer which) const;
    const DetailsButtons& buttons() const { return buttons_; }

    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void clickedButtonAtIndex(ui::ActionSheet&, int index) override;
    void clickedButtonAtIndex(ui::AlertView&, int index) override;

    // The bar actions: the group chooser to add or move, and the delete confirmation.
    void addContact();
    void moveContact();
    void deleteContact();
    // Edit: the address book's form over the contact's record; a saved card is shown on return.
    void editContact();
    // Back: off the navigation stack, or the presented stack it is the root of closed.
    void goBack();
    bool isBusy() const { return busy_; }
    static constexpr int kChooserTag = 50, kDeleteTag = 60, kNewGroupTag = 111;

private:
    void act(Footer which, const DetailsEntry& entry);
    void notAvailable(const std::string& what);
    void showOptionGroupName(bool addMode);
    void categoryDoneButtonPressed(const std::string& group);
    // The bar's buttons and the footer's state from what the engine knows of the contact now.
    void refreshButtons();
    void runInBackground(std::function<bool()> work, std::function<void(bool)> then);

    bool isAddContact_ = false, busy_ = false;
    std::vector<std::string> dataArray_;

    std::shared_ptr<ContactDetailsHost> host_;
    std::optional<DetailsContact> contact_;
    bool showFooter_ = false;
    DetailsButtons buttons_;
    std::shared_ptr<ui::Label> name_, avatar_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::Button> message_, video_, voice_, favorite_;
    std::shared_ptr<ui::ActionSheet> sheet_;
};

} // namespace zavrel::contacts
