/*
 * Shows one contact's numbers and addresses in a table, with the name above it and four action
 * buttons below. The host answers questions about the contact and carries out calls, chats,
 * favorites and changes to the friend list. Footer buttons lead to act, directly or through an
 * action sheet when there are several numbers. Bar buttons add, move, delete or edit the contact;
 * the first three go through a sheet or alert whose tag tells the shared callbacks what was asked.
 * Requests for add, move and delete mark the screen busy until their result is back.
 */
#include "screens/contacts/ContactDetailsController.h"

#include <cctype>

#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/contacts/AddContactForScreen.h"
#include "screens/contacts/GroupChooser.h"
#include "screens/contacts/StringHelpers.h"

namespace zavrel::contacts {

// Leaves out the type 2 entries, which are mail addresses, and keeps the order of the rest.
// Entries of types 3, 2, 1 give the two of types 3 and 1. The action sheet relies on this order
// being the same on each call.
std::vector<DetailsEntry> DetailsContact::phoneNumbers() const {
    std::vector<DetailsEntry> out;
    for (const auto& entry : allNumbers)
        if (entry.type != 2) out.push_back(entry);
    return out;
}

// The host must not be null, as it is used without a check once a contact is set. It is shared so
// that background requests can hold it after the screen has gone.
ContactDetailsController::ContactDetailsController(std::shared_ptr<ContactDetailsHost> host)
    : host_(std::move(host)) {}

ContactDetailsController::~ContactDetailsController() = default;

void ContactDetailsController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

void ContactDetailsController::viewDidLoad() {
    auto* root = view();
    const double width = root->bounds().width();
    auto header = std::make_shared<ui::View>(ui::Rect(0, 0, width, 96));
    avatar_ = std::make_shared<ui::Label>(ui::Rect(16, 16, 64, 64));
    avatar_->setCornerRadius(8);
    avatar_->setBackgroundColor(ui::Color::rgb(200, 206, 214));
    avatar_->setTextAlignment(ui::TextAlignment::Center);
    avatar_->setFont(ui::Font::boldSystemFont(28));
    avatar_->setTextColor(ui::Color::white());
    name_ = std::make_shared<ui::Label>(ui::Rect(92, 16, width - 100, 64));
    name_->setFont(ui::Font::boldSystemFont(18));
    name_->setNumberOfLines(2);
    header->addSubview(avatar_);
    header->addSubview(name_);

    auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, width, 60));
    // Pairs each button member with its action and title, so that one loop can build all four. The
    // pointers lead to the members themselves, which the loop fills.
    const std::pair<std::shared_ptr<ui::Button>*, std::pair<Footer, const char*>> buttons[] = {
        {&message_, {Footer::TextMessage, "Message"}},
        {&video_, {Footer::VideoCall, "Video"}},
        {&voice_, {Footer::VoiceCall, "Call"}},
        {&favorite_, {Footer::AddToFavorites, "Favorite"}},
    };
    double x = 8;
    // At width 320 the step is (320 - 16) / 4 = 76 and each button is 72 wide, so they start at 8,
    // 84, 160 and 236. The action is copied into each handler, because the array is gone when
    // viewDidLoad returns.
    for (const auto& [button, what] : buttons) {
        *button =
            std::make_shared<ui::Button>(ui::Rect(x, 10, (width - 16) / 4 - 4, 40), ui::ButtonType::System);
        (*button)->setTitle(ui::localized(what.second));
        (*button)->setTag(int(what.first));
        (*button)->setBorderWidth(1);
        (*button)->setCornerRadius(6);
        (*button)->setBorderColor(ui::Color::lightGray());
        (*button)->addTarget(
            *this, [this, which = what.first] { onButtonClicked(which); }, ui::TouchUpInside);
        footer->addSubview(*button);
        x += (width - 16) / 4;
    }

    table_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setRowHeight(50);
    table_->setTableHeaderView(header);
    table_->setTableFooterView(footer);
    root->addSubview(table_);
    // The friend list may still be arriving (just signed in): the bar follows it while shown.
    ui::observe(*this, "NgnContactEventArgs_Name", [this] {
        // A change that arrives while the screen is hidden can be skipped, since viewWillAppear
        // refreshes the buttons anyway.
        if (isVisible()) refreshButtons();
    });
}

void ContactDetailsController::viewWillAppear(bool) {
    navigationItem().setHidesBackButton(true);
    navigationItem().setTitle(ui::localized("Info"));
    // The bar's own back button is hidden: ours goes back (a screen that presents this one may give
    // its own).
    auto* nav = navigationController();
    // There is a way back if another screen lies below this one in the stack, or if the whole
    // navigation controller was presented. A screen at the root of a stack that was not presented
    // gets no button.
    const bool canGoBack =
        nav && ((nav->viewControllers().size() > 1 && nav->viewControllers().front().get() != this) ||
                nav->presentingViewController());
    // This runs at each appearance, so the check also keeps a button made earlier from being
    // replaced.
    if (canGoBack && !navigationItem().leftBarButtonItem())
        navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
            ui::localized("Back"), ui::BarButtonItemStyle::Plain, ui::tiedTo(*this, [this] { goBack(); })));
    if (!contact_) return;
    name_->setText(detailsNameText(contact_->displayName, contact_->accountName));
    avatar_->setText(contact_->displayName.empty() ? "?" : substringFrom(contact_->displayName, 0, 1));
    table_->reloadData();
    refreshButtons();
}

void ContactDetailsController::refreshButtons() {
    if (!contact_) return;
    DetailsContactFacts facts;
    facts.xtarnId = contact_->xtarnId;
    facts.ownId = host_->ownId();
    facts.isXTARNContact = contact_->isXTARNContact;
    // Without an id the host is not asked, and both facts stay false.
    facts.engineKnowsContact = !facts.xtarnId.empty() && host_->engineKnowsContact(facts.xtarnId);
    facts.isPersonalFriend = !facts.xtarnId.empty() && host_->isPersonalFriend(facts.xtarnId);
    buttons_ = detailsButtons(facts);
    std::vector<ui::BarButtonItemPtr> items;
    // The navigation item lists its right items from the right edge inwards.
    for (auto it = buttons_.right.rbegin(); it != buttons_.right.rend(); ++it) {
        // The two chains end in different defaults, Trash for the icon and editContact for the
        // action. A new kind of button must therefore be named in both, or its icon and action
        // will not match.
        const auto system = *it == DetailsBarButton::Edit     ? ui::BarButtonSystemItem::Edit
                            : *it == DetailsBarButton::Add    ? ui::BarButtonSystemItem::Add
                            : *it == DetailsBarButton::Action ? ui::BarButtonSystemItem::Action
                                                              : ui::BarButtonSystemItem::Trash;
        auto action = *it == DetailsBarButton::Add      ? std::function<void()>([this] { addContact(); })
                      : *it == DetailsBarButton::Action ? std::function<void()>([this] { moveContact(); })
                      : *it == DetailsBarButton::Trash  ? std::function<void()>([this] { deleteContact(); })
                                                        : std::function<void()>([this] { editContact(); });
        items.push_back(std::make_shared<ui::BarButtonItem>(system, ui::tiedTo(*this, action)));
    }
    navigationItem().setRightBarButtonItems(items);
    for (auto* button : {message_.get(), video_.get(), voice_.get(), favorite_.get()})
        button->setEnabled(buttons_.footerEnabled);
}

void ContactDetailsController::goBack() {
    auto* nav = navigationController();
    // Pops only while this screen is on top, so that a late tap cannot remove another screen. A
    // presented controller that has nothing to pop is dismissed as a whole.
    if (nav && nav->viewControllers().size() > 1 && nav->topViewController() == this)
        nav->popViewController(true);
    else if (nav && nav->presentingViewController())
        nav->dismissViewController(true);
}

// The pointers are borrowed from the screen and are null until viewDidLoad has made the buttons.
ui::Button* ContactDetailsController::footerButton(Footer which) const {
    switch (which) {
    case Footer::TextMessage:
        return message_.get();
    case Footer::VideoCall:
        return video_.get();
    case Footer::VoiceCall:
        return voice_.get();
    case Footer::AddToFavorites:
        return favorite_.get();
    }
    return nullptr;
}

void ContactDetailsController::onButtonClicked(Footer which) {
    if (!contact_) return;
    const auto phones = contact_->phoneNumbers();
    if (phones.empty()) return;
    if (phones.size() == 1) {
        act(which, phones.front());
        return;
    }
    const char* title = which == Footer::TextMessage      ? "Send a text message"
                        : which == Footer::VideoCall      ? "Make Video call"
                        : which == Footer::AddToFavorites ? "Add to Favorites"
                                                          : "Make Audio call";
    sheet_ = ui::ActionSheet::create(ui::localized(title), this, {}, {});
    // The tag carries the action to clickedButtonAtIndex, which casts it back to Footer. The
    // chooser's tag must therefore differ from the Footer values.
    sheet_->setTag(int(which));
    // The phones go in before Cancel, so that a button's index is also the phone's index: two
    // phones take 0 and 1, and Cancel takes 2.
    for (const auto& entry : phones)
        sheet_->addButtonWithTitle(entry.description + " " + entry.number);
    sheet_->setCancelButtonIndex(sheet_->addButtonWithTitle(ui::localized("Cancel")));
    sheet_->setPresenter(*this);
    sheet_->showInView(view());
}

// Runs work on a thread of its own and then, on the main thread, clears busy_ and hands the result
// to then. The work outlives the screen if that closes first, so it must capture the host and its
// values by copy and never this; then is skipped in that case. The work must not throw, because an
// exception leaving a std::thread ends the process. This method does not test busy_ itself.
void ContactDetailsController::runInBackground(std::function<bool()> work, std::function<void(bool)> then) {
    // Only an indicator keeps touches away meanwhile: once it went, the screen answers again; the bar
    // actions wait for the request that is out.
    busy_ = true;
    auto done = ui::tiedTo(*this, [this, then](bool ok) {
        busy_ = false;
        then(ok);
    });
    std::thread([work, done] {
        const bool ok = work();
        foundation::dispatchMain([done, ok] { done(ok); });
    }).detach();
}

void ContactDetailsController::addContact() {
    showOptionGroupName(true);
}

void ContactDetailsController::moveContact() {
    showOptionGroupName(false);
}

void ContactDetailsController::showOptionGroupName(bool addMode) {
    // While a request is out no second sheet opens, so isAddContact_ and dataArray_ keep the
    // values the open request was started with.
    if (!contact_ || busy_) return;
    isAddContact_ = addMode;
    dataArray_ = groupChooserRows(host_->groupNames(), addMode);
    const auto preselected = preselectedGroup(host_->groupsIncludingContact(contact_->xtarnId));
    sheet_ = ui::ActionSheet::create(ui::localized("Choose a Group"), this, {}, {});
    sheet_->setTag(kChooserTag);
    // Only the button title gets the check mark. The choice is read back from dataArray_ by index,
    // so the mark never becomes part of the group name.
    for (const auto& name : dataArray_)
        sheet_->addButtonWithTitle(name == preselected ? "\u2713 " + name : name);
    sheet_->setCancelButtonIndex(sheet_->addButtonWithTitle(ui::localized("Cancel")));
    sheet_->setPresenter(*this);
    sheet_->showInView(view());
}

void ContactDetailsController::categoryDoneButtonPressed(const std::string& group) {
    if (!contact_) return;
    // The id and the host are copied because the move's thread may still use them after this
    // screen is gone.
    const std::string id = contact_->xtarnId;
    auto host = host_;
    if (isAddContact_) {
        busy_ = true;
        runAddContactFor(*this, host_->addContactServices(), {id, group, true}, [this](bool added) {
            busy_ = false;
            if (added) popIfInFront(*this);
        });
        return;
    }
    // The move's request runs off the main thread; a refusal changes nothing and shows nothing.
    const std::string wire = wireGroupName(group);
    runInBackground([host, id, wire] { return host->moveContact(id, wire); }, [](bool) {});
}

void ContactDetailsController::deleteContact() {
    if (busy_) return;
    auto alert = ui::AlertView::create("", "Do you want to delete this contact", this, "Cancel", {"OK"});
    alert->setTag(kDeleteTag);
    alert->show();
}

void ContactDetailsController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    // Both alerts have Cancel at index 0 and the confirming button at 1, so one test serves the
    // two of them.
    if (!contact_ || index != 1) return;
    if (alert.tag() == kNewGroupTag) {
        auto* field = alert.textFieldAtIndex(0);
        categoryDoneButtonPressed(field ? field->text() : std::string());
        return;
    }
    // busy_ is tested again here, since the alert stays open for a while after deleteContact
    // tested it.
    if (alert.tag() != kDeleteTag || busy_) return;
    const std::string id = contact_->xtarnId;
    auto host = host_;
    // The friend is dropped with the server's yes, off the main thread, whether the screen is still
    // there by then or not; the indicator goes with the screen.
    ui::ProgressHUD::showFor(*this, ui::localized("Deleting..."), true);
    runInBackground([host, id] { return host->deleteContact(id); },
                    [this](bool ok) {
                        // The indicator goes on either result. After a refusal the screen stays
                        // with the contact unchanged, so the user can try again.
                        ui::ProgressHUD::dismissFor(*this);
                        if (ok) popIfInFront(*this);
                    });
}

void ContactDetailsController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (sheet.tag() == kChooserTag) {
        // Cancel comes after the group rows, so its index lies outside dataArray_; the range test
        // also covers a sheet closed without a button.
        if (index == sheet.cancelButtonIndex() || index < 0 || size_t(index) >= dataArray_.size()) return;
        const auto& group = dataArray_[size_t(index)];
        // In add mode the row for a new group is not a name yet: it opens a text alert, whose
        // answer reaches categoryDoneButtonPressed through the alert callback. Other rows go there
        // directly.
        if (isAddContact_ && isNewGroupRow(group)) {
            auto alert = ui::AlertView::create(ui::localized("Enter a group name"), "", this,
                                               ui::localized("Cancel"), {ui::localized("Submit")});
            alert->setTag(kNewGroupTag);
            alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
            alert->show();
            return;
        }
        categoryDoneButtonPressed(group);
        return;
    }
    if (!contact_ || index == sheet.cancelButtonIndex()) return;
    // The list is built anew and matches the sheet's buttons as long as the contact has not
    // changed since the sheet opened.
    const auto phones = contact_->phoneNumbers();
    if (index < 0 || size_t(index) >= phones.size()) return;
    act(Footer(sheet.tag()), phones[size_t(index)]);
}

void ContactDetailsController::editContact() {
    if (!contact_ || !contact_->person || !navigationController()) return;
    auto editor = std::make_shared<ui::PersonEditorViewController>();
    editor->setPerson(*contact_->person);
    // A null result means that nothing was saved; then only the editor is closed. Otherwise the
    // contact takes over the saved person, and the rows are rebuilt as service number, phones,
    // mail addresses.
    editor->onComplete = ui::tiedTo(*this, [this](const ui::ABPerson* saved) {
        if (saved && contact_) {
            contact_->person = *saved;
            contact_->displayName = saved->compositeName;
            std::vector<DetailsEntry> rows;
            for (const auto& entry : contact_->allNumbers)
                if (entry.type == 3) rows.push_back(entry); // the service number stays
            for (const auto& phone : saved->phones) {
                std::string dialable;
                // Keeps digits and the signs +, * and #, so "+420 (603) 12-34" becomes
                // "+4206031234". The row still shows the number as typed. The cast is needed
                // because isdigit is undefined for negative char values.
                for (char c : phone.value)
                    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '*' || c == '#')
                        dialable += c;
                rows.push_back({1, phone.label, phone.value, dialable});
            }
            for (const auto& email : saved->emails)
                rows.push_back({2, email.label, email.value, email.value});
            contact_->allNumbers = std::move(rows);
            name_->setText(detailsNameText(contact_->displayName, contact_->accountName));
            avatar_->setText(contact_->displayName.empty() ? "?"
                                                           : substringFrom(contact_->displayName, 0, 1));
            table_->reloadData();
        }
        if (navigationController()) navigationController()->popViewController(true);
    });
    navigationController()->pushViewController(editor, true);
}

// Puts the sentence together from two parts, so what must already be localized: "Chat" gives "Chat
// is not available in this window."
void ContactDetailsController::notAvailable(const std::string& what) {
    ui::AlertView::create("", what + " " + ui::localized("is not available in this window."), nullptr,
                          ui::localized("OK"))
        ->show();
}

// Chats and calls use the normalized form, while favorites use the number as shown. The lookup and
// the adding must use the same form, or a favorite stored earlier would not be found. A false from
// the host for a chat or call becomes the message that it is not available.
void ContactDetailsController::act(Footer which, const DetailsEntry& entry) {
    switch (which) {
    case Footer::TextMessage:
        if (!host_->openChat(entry.normalized)) notAvailable(ui::localized("Chat"));
        break;
    case Footer::VideoCall:
    case Footer::VoiceCall:
        if (!host_->call(entry.normalized, which == Footer::VideoCall))
            notAvailable(ui::localized("Calling"));
        break;
    case Footer::AddToFavorites:
        if (host_->hasFavorite(entry.number)) {
            ui::AlertView::create(ui::localized("Warning"),
                                  ui::localized("The same favorite already exists!"), nullptr,
                                  ui::localized("OK"))
                ->show();
        } else if (host_->addFavorite(entry.number)) {
            ui::AlertView::create("", ui::localized("The favorite has been added successfully!"), nullptr,
                                  ui::localized("OK"))
                ->show();
        } else {
            ui::AlertView::create(ui::localized("Warning"), ui::localized("The favorite could not be added."),
                                  nullptr, ui::localized("OK"))
                ->show();
        }
        break;
    }
}

int ContactDetailsController::numberOfRowsInSection(ui::TableView&, int) {
    return contact_ ? int(contact_->allNumbers.size()) : 0;
}

ui::TableViewCellPtr ContactDetailsController::cellForRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("PhoneEntryCellIdentifier");
    if (!cell)
        cell =
            std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "PhoneEntryCellIdentifier");
    // A negative row turns into a huge value in the cast to size_t, so this one comparison rejects
    // both ends of the range.
    if (contact_ && size_t(ip.row) < contact_->allNumbers.size()) {
        const auto& entry = contact_->allNumbers[size_t(ip.row)];
        cell->textLabel()->setText(entry.description);
        cell->detailTextLabel()->setText(entry.number);
        // Both cases set the accessory, because a reused cell may still carry the one from a row
        // of the other kind.
        cell->setAccessoryType(entry.type == 2 ? ui::TableViewCellAccessoryType::None
                                               : ui::TableViewCellAccessoryType::DetailButton);
    }
    return cell;
}

void ContactDetailsController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (!contact_ || size_t(ip.row) >= contact_->allNumbers.size()) return;
    const auto& entry = contact_->allNumbers[size_t(ip.row)];
    if (entry.type == 2) {
        // The desktop's mail program writes the message.
        ui::Application::sharedApplication().openURL("mailto:" + entry.number);
        return;
    }
    // A tap on a number row starts a voice call, false meaning no video, without going through the
    // footer's choice of number.
    if (!host_->call(entry.normalized, false)) notAvailable(ui::localized("Calling"));
}

} // namespace zavrel::contacts
