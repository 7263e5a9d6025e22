/*
 * Shows, picks and edits the people of an address book. The picker keeps a sorted copy of the
 * people in its list controller, which serves both the full table and the search results. A tapped
 * person goes to the picker's delegate, or onto a card that is pushed with the picker's book, and
 * taps on the card's values come back to the same delegate. The editor works by itself: it fills
 * its fields from a person, writes a changed copy to the book and reports through onComplete.
 * Setters may run before a view is loaded, and viewDidLoad then picks up what they stored.
 */
#include "platform/ui/AddressBookViews.h"

#include <algorithm>
#include <cctype>

#include "kit/base/tsk_debug.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// The cast matters: tolower is undefined for a negative char, which a byte of UTF-8 text can be.
std::string lowered(std::string s) {
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string titleOf(ABPersonProperty p) {
    switch (p) {
    case ABPersonProperty::Phone:
        return localized("Phone");
    case ABPersonProperty::Email:
        return localized("Email");
    case ABPersonProperty::Address:
        return localized("Address");
    }
    return {};
}

// What a tap on a value does when nobody takes it.
void performDefaultAction(ABPersonProperty property, const std::string& value) {
    std::string url;
    // Just the characters that can be dialled are kept, so "(12) 34-56" opens "tel:123456". A
    // phone value without one leaves the address empty, and nothing is opened; the same goes for a
    // postal address, which has no branch here.
    if (property == ABPersonProperty::Phone) {
        for (char c : value)
            if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '*' || c == '#') url += c;
        if (!url.empty()) url = "tel:" + url;
    } else if (property == ABPersonProperty::Email) {
        url = "mailto:" + value;
    }
    if (!url.empty()) Application::sharedApplication().openURL(url);
}

} // namespace

// Tries the composite name, then first and last name, then the first phone, then the first email.
// The list is sorted and searched by this text as well as showing it, so a person without a name
// can be found by phone number.
std::string displayNameOf(const ABPerson& person) {
    if (!person.compositeName.empty()) return person.compositeName;
    std::string name = person.firstName;
    // The space is added only after a first name, so a last name alone does not start with a
    // blank.
    if (!person.lastName.empty()) name += (name.empty() ? "" : " ") + person.lastName;
    if (!name.empty()) return name;
    if (!person.phones.empty()) return person.phones.front().value;
    if (!person.emails.empty()) return person.emails.front().value;
    return localized("No Name");
}

// ---- the card

PersonViewController::PersonViewController() : TableViewController(TableViewStyle::Grouped) {}

// Keeps its own copy of the person. Before the view is loaded, storing it is enough, because
// viewDidLoad builds the header from it.
void PersonViewController::setDisplayedPerson(const ABPerson& person) {
    person_ = person;
    setTitle(displayNameOf(person));
    if (isViewLoaded()) {
        // The cast relies on viewDidLoad having set a Label as the table's header; a header of
        // another type would need a change here too.
        if (auto* header = static_cast<Label*>(tableView()->tableHeaderView()))
            header->setText(displayNameOf(person));
        tableView()->reloadData();
    }
}

// The order given here is the order of the sections, since a section number is used as an index
// into this list.
void PersonViewController::setDisplayedProperties(std::vector<ABPersonProperty> properties) {
    properties_ = std::move(properties);
    if (isViewLoaded()) tableView()->reloadData();
}

void PersonViewController::setAllowsDeletion(bool on) {
    allowsDeletion_ = on;
    if (isViewLoaded()) refreshFooter();
}

void PersonViewController::viewDidLoad() {
    auto name = std::make_shared<Label>(Rect(0, 0, view()->bounds().width(), 64));
    name->setFont(Font::boldSystemFont(20));
    name->setTextAlignment(TextAlignment::Center);
    name->setText(displayNameOf(person_));
    tableView()->setTableHeaderView(name);
    refreshFooter();
}

// Builds the footer anew on each call, with the view's width at that moment, or takes it away when
// deletion is not allowed. It needs a loaded view, which is why setAllowsDeletion checks for one
// first.
void PersonViewController::refreshFooter() {
    if (!allowsDeletion_) {
        deleteButton_.reset();
        tableView()->setTableFooterView(nullptr);
        return;
    }
    const double width = view()->bounds().width();
    auto footer = std::make_shared<View>(Rect(0, 0, width, 76));
    auto button = std::make_shared<Button>(Rect(16, 16, width - 32, 44), ButtonType::System);
    button->setTitle(localized("Delete Contact"));
    button->setTitleColor(Color::rgb(255, 59, 48));
    button->setBackgroundColor(Color::white());
    button->setCornerRadius(6);
    button->addTarget(
        *this, [this] { confirmDeletion(); }, TouchUpInside);
    footer->addSubview(button);
    deleteButton_ = button;
    tableView()->setTableFooterView(footer);
}

void PersonViewController::confirmDeletion() {
    auto sheet = ActionSheet::create({}, nullptr, localized("Cancel"), localized("Delete Contact"));
    sheet->setPresenter(*this);
    // Read now so that the handler can compare indexes without holding on to the sheet.
    const int destructive = sheet->destructiveButtonIndex();
    sheet->onClick = tiedTo(*this, [this, destructive](int index) {
        if (index != destructive) return;
        // A card that was given no book opens one at the first confirmed deletion, not earlier.
        if (!book_) book_ = ABAddressBook::create(); // the user's contacts
        // When the book refuses, the card stays open behind the alert and still shows the person.
        if (!book_->removePerson(person_)) {
            AlertView::create(localized("Cannot Delete Contact"),
                              localized("This contact shares its file with others."), nullptr,
                              localized("OK"))
                ->show();
            return;
        }
        auto keep = shared_from_this(); // closing the card may release it
        // The root of a navigation stack cannot be popped, so popping needs at least two
        // controllers. A card that is the root is dismissed if it was presented, and otherwise
        // stays.
        if (NavigationController* nav = navigationController(); nav && nav->viewControllers().size() > 1)
            nav->popViewController(true);
        else if (presentingViewController())
            dismissViewController(true);
    });
    sheet->showInView(view());
}

// The reference points into the card's own person, so it must not be kept across
// setDisplayedPerson.
const std::vector<zavrel::addressbook::ABLabeledValue>&
PersonViewController::valuesOf(ABPersonProperty p) const {
    switch (p) {
    case ABPersonProperty::Phone:
        return person_.phones;
    case ABPersonProperty::Email:
        return person_.emails;
    case ABPersonProperty::Address:
        break;
    }
    return person_.addresses;
}

int PersonViewController::numberOfSectionsInTableView(TableView&) {
    return int(properties_.size());
}

int PersonViewController::numberOfRowsInSection(TableView&, int section) {
    return section >= 0 && section < int(properties_.size())
               ? int(valuesOf(properties_[size_t(section)]).size())
               : 0;
}

// The section and row are used without a check, so they must come from the counts given by the two
// methods above. A value without a label shows the title of its property, such as "Phone".
TableViewCellPtr PersonViewController::cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) {
    auto cell = tv.dequeueReusableCellWithIdentifier("ABValue");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value2, "ABValue");
    const auto& value = valuesOf(properties_[size_t(ip.section)])[size_t(ip.row)];
    cell->textLabel()->setText(value.label.empty() ? titleOf(properties_[size_t(ip.section)]) : value.label);
    cell->detailTextLabel()->setText(value.value);
    return cell;
}

void PersonViewController::didSelectRowAtIndexPath(TableView& tv, const IndexPath& ip) {
    tv.deselectRowAtIndexPath(ip, true);
    const ABPersonProperty property = properties_[size_t(ip.section)];
    // The value is copied before the handlers run, because a handler may set another person on
    // this card and a reference would then dangle.
    const std::string value = valuesOf(property)[size_t(ip.row)].value;
    bool perform = true;
    // The handler takes precedence, and the delegate is asked only when there is none. With
    // neither, the default action runs. Both receive the row, which is the value's position within
    // its property.
    if (onValueTapped)
        perform = onValueTapped(property, ip.row);
    else if (delegate_)
        perform = delegate_->shouldPerformDefaultActionForPerson(*this, person_, property, ip.row);
    if (perform) performDefaultAction(property, value);
}

// ---- the picker

// The list of people, with a search bar over it that narrows it by name.
class PeoplePickerNavigationController::ListController : public TableViewController {
public:
    // The picker is held weakly because it owns this list; a strong reference back would keep both
    // alive.
    explicit ListController(PeoplePickerNavigationController& picker) : picker_(&picker) {
        setTitle(localized("Contacts"));
    }
    std::vector<ABPerson> people;
    std::shared_ptr<SearchBar> bar;
    std::unique_ptr<SearchDisplayController> search;

    void viewDidLoad() override {
        bar = std::make_shared<SearchBar>(Rect(0, 0, view()->bounds().width(), 44));
        tableView()->setTableHeaderView(bar);
        search = std::make_unique<SearchDisplayController>(*bar, *this);
        // This controller also feeds the results table, so the table methods below must ask
        // rowsOf() which table is calling.
        search->setSearchResultsDataSource(this);
        search->setSearchResultsDelegate(this);
    }
    void viewWillAppear(bool animated) override {
        // Reloading on each appearance picks up changes made while a card lay over the list.
        reload();
        TableViewController::viewWillAppear(animated);
    }
    // A name is typed into the search as the list opens.
    View* fieldForTyping() override { return bar.get(); }
    void reload() {
        PeoplePickerNavigationController* picker = picker_;
        if (!picker) return;
        picker->book_->revert();
        people = picker->book_->copyArrayOfAllPeople();
        // People with equal names keep the order in which the book gave them. Comparing in lower
        // case puts "ann" beside "Ann" and not after "Zoe".
        std::stable_sort(people.begin(), people.end(), [](const ABPerson& a, const ABPerson& b) {
            return lowered(displayNameOf(a)) < lowered(displayNameOf(b));
        });
        tableView()->reloadData();
    }
    // The results table shows the people whose name holds the search text.
    std::vector<const ABPerson*> rowsOf(TableView& tv) const {
        // The pointers lead into the people list and become invalid at the next reload(), so
        // callers use them at once. The rows are worked out again for each call, which keeps the
        // count and the cells in step with the search text.
        std::vector<const ABPerson*> rows;
        // The search object does not exist until viewDidLoad, hence the test before its table is
        // compared.
        const bool searching = search && &tv == search->searchResultsTableView();
        const std::string needle = searching ? lowered(bar->text()) : std::string();
        // An empty search text is found in each name, so it shows everyone; "an" finds both "Ann"
        // and "Joan".
        for (const auto& p : people)
            if (!searching || lowered(displayNameOf(p)).find(needle) != std::string::npos) rows.push_back(&p);
        return rows;
    }
    int numberOfRowsInSection(TableView& tv, int) override { return int(rowsOf(tv).size()); }
    TableViewCellPtr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        auto cell = tv.dequeueReusableCellWithIdentifier("ABPerson");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "ABPerson");
        cell->textLabel()->setText(displayNameOf(*rowsOf(tv)[size_t(ip.row)]));
        return cell;
    }
    void didSelectRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        tv.deselectRowAtIndexPath(ip, true);
        // A copy, not a reference: the picker's delegate runs code of its own, and a reload()
        // meanwhile would replace the list the pointer leads into.
        const ABPerson person = *rowsOf(tv)[size_t(ip.row)];
        if (PeoplePickerNavigationController* picker = picker_) picker->personTapped(person);
    }

private:
    Weak<PeoplePickerNavigationController> picker_;
};

// Without a book the picker opens one itself. The same book is later handed to the cards it
// pushes.
PeoplePickerNavigationController::PeoplePickerNavigationController(std::shared_ptr<ABAddressBook> book)
    : book_(book ? std::move(book) : ABAddressBook::create()) {
    list_ = std::make_shared<ListController>(*this);
    cancel_ =
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, tiedTo(*this, [this] { cancel(); }));
    list_->navigationItem().setRightBarButtonItem(cancel_);
    setViewControllers({list_});
}

PeoplePickerNavigationController::~PeoplePickerNavigationController() = default;

// Empty until the list has first appeared, since the people are read by reload() as it appears and
// not by the constructor.
std::vector<ABPerson> PeoplePickerNavigationController::people() const {
    return list_->people;
}

TableView* PeoplePickerNavigationController::peopleTableView() {
    return list_->tableView();
}

SearchBar* PeoplePickerNavigationController::searchBar() {
    list_->view(); // loads the list
    return list_->bar.get();
}

// The search controller is made in the list's viewDidLoad, so the view has to be loaded first or
// this would return null.
SearchDisplayController* PeoplePickerNavigationController::searchDisplayController() {
    list_->view();
    return list_->search.get();
}

void PeoplePickerNavigationController::cancel() {
    if (delegate_) delegate_->peoplePickerNavigationControllerDidCancel(*this);
}

// A predicate that accepts the person ends the choice at once, without a card. Otherwise the
// delegate may stop here by returning false; if it does not, or there is no delegate, the card
// opens.
void PeoplePickerNavigationController::personTapped(const ABPerson& person) {
    if (predicateForSelectionOfPerson && predicateForSelectionOfPerson(person)) {
        if (delegate_) delegate_->didSelectPerson(*this, person);
        return;
    }
    if (delegate_ && !delegate_->shouldContinueAfterSelectingPerson(*this, person)) return;
    auto card = std::make_shared<PersonViewController>();
    card->setDisplayedPerson(person);
    card->setDisplayedProperties(properties_);
    card->setAddressBook(book_);
    // The picker is held weakly and the person by value, so the handler does not depend on either
    // outliving the card. Its result decides the card's default action: true without a delegate,
    // false once the picker is gone.
    card->onValueTapped = [self = Weak<PeoplePickerNavigationController>(this),
                           person](ABPersonProperty property, int identifier) {
        PeoplePickerNavigationController* picker = self;
        if (!picker) return false;
        auto* d = picker->peoplePickerDelegate();
        return !d || d->shouldContinueAfterSelectingPersonProperty(*picker, person, property, identifier);
    };
    pushViewController(card, true);
}

namespace {

std::string trimmed(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    // The first search found a character that is not blank, so the second one finds one too. For "
    // Ann " the bounds are 2 and 4, and the length is 4 - 2 + 1 = 3.
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// The value a field shows (the first with that label, else the first of all) becomes `value`; an empty
// value removes it. Other values stay.
void setLabeled(std::vector<zavrel::addressbook::ABLabeledValue>& values, const std::string& label,
                const std::string& value) {
    // The choice must match firstOf in the editor's viewDidLoad, or saving would overwrite a value
    // the user was not shown. With "work" and "home" phones and no "mobile", both pick "work".
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.label == label; });
    if (it == values.end() && !values.empty()) it = values.begin();
    if (value.empty()) {
        if (it != values.end()) values.erase(it);
    } else if (it != values.end()) {
        // The entry keeps its label, so an edited "work" number does not turn into "mobile".
        it->value = value;
    } else {
        // Reached only when the list is empty, so the new value takes the label asked for.
        values.insert(values.begin(), {label, value});
    }
}

} // namespace

PersonEditorViewController::PersonEditorViewController() = default;

View* PersonEditorViewController::fieldForTyping() {
    return first_.get();
}

void PersonEditorViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb(239, 239, 244));
    // A person without a source file has not come from the book, so the title is that of a new
    // contact.
    navigationItem().setTitle(localized(person_.sourceFile.empty() ? "New Contact" : "Edit Contact"));
    cancel_ =
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, tiedTo(*this, [this] { cancel(); }));
    done_ = std::make_shared<BarButtonItem>(BarButtonSystemItem::Done, tiedTo(*this, [this] { done(); }));
    navigationItem().setLeftBarButtonItem(cancel_);
    navigationItem().setRightBarButtonItem(done_);
    const double width = view()->bounds().width();
    double y = 20;
    // Adds one white row and moves y on by 45, one more than the row's height, so a thin line of
    // background shows between rows. The rows start at 20 and 65, then, after the extra gap of 20,
    // at 130 and 175.
    auto field = [&](const std::string& placeholder, const std::string& text, KeyboardType keyboard) {
        auto row = std::make_shared<View>(Rect(0, y, width, 44));
        row->setBackgroundColor(Color::white());
        view()->addSubview(row);
        auto f = std::make_shared<TextField>(Rect(15, 0, width - 15, 44));
        f->setPlaceholder(localized(placeholder));
        f->setText(text);
        f->setKeyboardType(keyboard);
        row->addSubview(f);
        y += 45;
        return f;
    };
    // Picks the value with the wanted label, else the first one, else an empty text.
    const auto firstOf = [](const std::vector<zavrel::addressbook::ABLabeledValue>& values,
                            const char* label) {
        for (const auto& v : values)
            if (v.label == label) return v.value;
        return values.empty() ? std::string() : values.front().value;
    };
    first_ = field("First", person_.firstName, KeyboardType::Default);
    last_ = field("Last", person_.lastName, KeyboardType::Default);
    y += 20;
    phone_ = field("Phone", firstOf(person_.phones, "mobile"), KeyboardType::PhonePad);
    email_ = field("Email", firstOf(person_.emails, "home"), KeyboardType::EmailAddress);
}

// A null person tells the receiver that nothing was saved.
void PersonEditorViewController::cancel() {
    if (onComplete) onComplete(nullptr);
}

void PersonEditorViewController::done() {
    // The edits go into a copy, so values without a field here, such as addresses, are carried
    // along, and a failed save leaves the stored person as it was.
    ABPerson edited = person_;
    edited.firstName = trimmed(first_->text());
    edited.lastName = trimmed(last_->text());
    const std::string both =
        edited.firstName + (edited.firstName.empty() || edited.lastName.empty() ? "" : " ") + edited.lastName;
    // The composite name has to be rebuilt, because displayNameOf prefers it and would go on
    // showing the old name.
    edited.compositeName = both;
    setLabeled(edited.phones, "mobile", trimmed(phone_->text()));
    setLabeled(edited.emails, "home", trimmed(email_->text()));
    if (edited.compositeName.empty() && edited.phones.empty() && edited.emails.empty()) {
        cancel(); // nothing to keep
        return;
    }
    if (!book_) book_ = ABAddressBook::create();
    if (!book_->savePerson(edited)) {
        AlertView::create(localized("Contacts"), localized("The contact could not be saved."), nullptr,
                          localized("OK"))
            ->show();
        // The editor stays open with the typed text still in its fields, and onComplete is not
        // called, so the user can try again or cancel.
        return;
    }
    person_ = edited;
    // The pointer leads to the editor's own member, so a receiver that needs the person after the
    // editor is gone has to copy it.
    if (onComplete) onComplete(&person_);
}

} // namespace ui
