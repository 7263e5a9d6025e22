// The address book's own screens: a person's card (PersonViewController) and the people picker
// (PeoplePickerNavigationController), a list of the contacts that leads to their cards. Screens get
// what a person chose through delegates, held weakly.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/addressbook/ABAddressBook.h"
#include "platform/ui/TableViewController.h"

namespace ui {

using zavrel::addressbook::ABAddressBook;
using zavrel::addressbook::ABPerson;

// The values a card shows; the identifier of a value is its index in the person's list of them.
enum class ABPersonProperty { Phone, Email, Address };

// The name a list shows: the composite name, else first and last, else the first phone or e-mail.
std::string displayNameOf(const ABPerson& person);

class PersonViewController;

class PersonViewControllerDelegate : public virtual Object {
public:
    virtual ~PersonViewControllerDelegate() = default;
    // A value was tapped: true lets the card call the number, write to the address or show the place.
    virtual bool shouldPerformDefaultActionForPerson(PersonViewController&, const ABPerson&, ABPersonProperty,
                                                     int /*identifier*/) {
        return true;
    }
};

class PersonViewController : public TableViewController {
public:
    PersonViewController();

    const ABPerson& displayedPerson() const { return person_; }
    void setDisplayedPerson(const ABPerson& person);
    // The properties shown, in this order (all three by default).
    std::vector<ABPersonProperty> displayedProperties() const { return properties_; }
    void setDisplayedProperties(std::vector<ABPersonProperty> properties);
    PersonViewControllerDelegate* personViewDelegate() const { return delegate_; }
    void setPersonViewDelegate(PersonViewControllerDelegate* d) { delegate_ = d; }
    // With deletion allowed, the card ends in a "Delete Contact" button that asks first, removes the
    // person from the address book and closes the card.
    bool allowsDeletion() const { return allowsDeletion_; }
    void setAllowsDeletion(bool on);
    // Where the person is deleted from (the user's contacts folder when none is set).
    ABAddressBook* addressBook() const { return book_.get(); }
    void setAddressBook(std::shared_ptr<ABAddressBook> book) { book_ = std::move(book); }
    // A tap on a value not answered by a delegate: it is the picker's to take (set by the picker).
    std::function<bool(ABPersonProperty, int)> onValueTapped;
    // The button while deletion is allowed and the view is loaded.
    View* deleteButton() const { return deleteButton_.get(); }

    void viewDidLoad() override;
    int numberOfSectionsInTableView(TableView&) override;
    int numberOfRowsInSection(TableView&, int section) override;
    TableViewCellPtr cellForRowAtIndexPath(TableView&, const IndexPath&) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath&) override;

private:
    const std::vector<zavrel::addressbook::ABLabeledValue>& valuesOf(ABPersonProperty p) const;
    void refreshFooter();
    void confirmDeletion();
    ABPerson person_;
    std::vector<ABPersonProperty> properties_{ABPersonProperty::Phone, ABPersonProperty::Email,
                                              ABPersonProperty::Address};
    Weak<PersonViewControllerDelegate> delegate_;
    bool allowsDeletion_ = false;
    std::shared_ptr<ABAddressBook> book_;
    std::shared_ptr<View> deleteButton_;
};

class TextField;

// The address book's form for a new person, or for editing one: first and last name, a mobile number
// and an e-mail address, with Cancel and Done in the navigation bar. Done writes the card into the
// address book (its own file for a new person) and tells onComplete the person saved; Cancel, or Done
// on an empty form, tells it nothing was saved. A card that cannot be written says so and stays.
class PersonEditorViewController : public ViewController {
public:
    PersonEditorViewController();
    // The person edited; a new person when none is set. Set before the view loads.
    void setPerson(const ABPerson& person) { person_ = person; }
    const ABPerson& person() const { return person_; }
    // Where the card is written (the user's contacts folder when none is set).
    void setAddressBook(std::shared_ptr<ABAddressBook> book) { book_ = std::move(book); }
    // The person saved, or null when nothing was.
    std::function<void(const ABPerson* saved)> onComplete;

    TextField* firstNameField() const { return first_.get(); }
    TextField* lastNameField() const { return last_.get(); }
    TextField* phoneField() const { return phone_.get(); }
    TextField* emailField() const { return email_.get(); }
    BarButtonItem* doneButtonItem() const { return done_.get(); }
    BarButtonItem* cancelButtonItem() const { return cancel_.get(); }

    void viewDidLoad() override;
    // The first name: the form is for typing.
    View* fieldForTyping() override;
    void done();
    void cancel();

private:
    ABPerson person_;
    std::shared_ptr<ABAddressBook> book_;
    std::shared_ptr<TextField> first_, last_, phone_, email_;
    std::shared_ptr<BarButtonItem> done_, cancel_;
};

class PeoplePickerNavigationController;
class SearchBar;
class SearchDisplayController;

class PeoplePickerNavigationControllerDelegate : public virtual Object {
public:
    virtual ~PeoplePickerNavigationControllerDelegate() = default;
    virtual void peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController&) {}
    // When the picker's predicateForSelectionOfPerson says a person is chosen by a tap on the name.
    virtual void didSelectPerson(PeoplePickerNavigationController&, const ABPerson&) {}
    // Otherwise: true shows the person's card, whose values may then be chosen.
    virtual bool shouldContinueAfterSelectingPerson(PeoplePickerNavigationController&, const ABPerson&) {
        return true;
    }
    // A value of the card: true performs its default action (a call, a message).
    virtual bool shouldContinueAfterSelectingPersonProperty(PeoplePickerNavigationController&,
                                                            const ABPerson&, ABPersonProperty,
                                                            int /*identifier*/) {
        return true;
    }
};

class PeoplePickerNavigationController : public NavigationController {
public:
    // Reads the given address book (the user's contacts folder when null) when shown.
    explicit PeoplePickerNavigationController(std::shared_ptr<ABAddressBook> book = nullptr);
    ~PeoplePickerNavigationController() override;

    PeoplePickerNavigationControllerDelegate* peoplePickerDelegate() const { return delegate_; }
    void setPeoplePickerDelegate(PeoplePickerNavigationControllerDelegate* d) { delegate_ = d; }
    std::vector<ABPersonProperty> displayedProperties() const { return properties_; }
    void setDisplayedProperties(std::vector<ABPersonProperty> properties) {
        properties_ = std::move(properties);
    }
    // True for a person ends the picking with didSelectPerson; unset, every tap opens the card.
    std::function<bool(const ABPerson&)> predicateForSelectionOfPerson;

    // The people listed now, in the list's order (by name).
    std::vector<ABPerson> people() const;
    ABAddressBook* addressBook() const { return book_.get(); }
    // The list's table and its Cancel (for a person's taps in tests).
    TableView* peopleTableView();
    // The bar over the list; its results are the people whose name holds the text.
    SearchBar* searchBar();
    SearchDisplayController* searchDisplayController();
    BarButtonItem* cancelButtonItem() const { return cancel_.get(); }

private:
    class ListController;
    friend class ListController;
    void personTapped(const ABPerson& person);
    void cancel();
    std::shared_ptr<ABAddressBook> book_;
    Weak<PeoplePickerNavigationControllerDelegate> delegate_;
    std::vector<ABPersonProperty> properties_{ABPersonProperty::Phone, ABPersonProperty::Email,
                                              ABPersonProperty::Address};
    std::shared_ptr<ListController> list_;
    std::shared_ptr<BarButtonItem> cancel_;
};

} // namespace ui
