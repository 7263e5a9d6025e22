/*
 * Adds one person by service id, typed into the field or read from a scanned friend code. Both
 * ways end in Adduser(), which reads the id and group fields, starts the add routine and closes
 * the screen on success; adding_ blocks a second request meanwhile. The reader, its overlay, the
 * timer and the bar's Cancel button belong together: scanQRCode() sets them up and stopScanner()
 * takes them down, whether a decoded code, Cancel or leaving the screen ends the scan. A decoded
 * text passes through captureResult(), and its alert must be confirmed before anything is added.
 */
#include "screens/contacts/AddUser.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/qr/FriendCode.h"
#include "platform/qr/QrCode.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/contacts/AddContactForScreen.h"
#include "screens/contacts/CodeScanner.h"
#include "screens/contacts/GroupChooser.h"
#include "screens/contacts/OwnId.h"

namespace zavrel::contacts {

AddUser::AddUser(std::shared_ptr<AddUserHost> host) : host_(std::move(host)) {}

// Ends just what runs by itself, the reader and the timer; the overlay and bar items need no
// restoring on a screen that is going away.
AddUser::~AddUser() {
    if (reader_) reader_->stop();
    if (scanTimer_) scanTimer_->invalidate();
}

void AddUser::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::groupTableBackground());
    setView(root);
}

void AddUser::viewDidLoad() {
    auto* root = view();
    navigationItem().setTitle(ui::localized("Add Zavrel Friend"));
    auto label = [&](const char* text, double y) {
        auto l = std::make_shared<ui::Label>(ui::Rect(20, y, 280, 20));
        l->setText(ui::localized(text));
        l->setFont(ui::Font::systemFont(13));
        l->setTextColor(ui::Color::darkGray());
        root->addSubview(l);
    };
    auto field = [&](double y) {
        auto f = std::make_shared<ui::TextField>(ui::Rect(20, y, 280, 36));
        f->setBackgroundColor(ui::Color::white());
        f->setDelegate(this);
        root->addSubview(f);
        return f;
    };
    label("Zavrel Id", 20);
    id_ = field(42);
    id_->setPlaceholder(ui::localized("Zavrel Id"));
    // An id given through setUser_id() before the view loads shows up here; one given later does
    // not reach the field by itself.
    id_->setText(user_id_);
    label("Group", 90);
    group_ = field(112);
    // The same localized text that Adduser() compares with to recognise the default group, so the
    // two must stay alike.
    group_->setText(ui::localized("My Contacts"));
    auto button = [&](const char* title, ui::Rect frame, std::function<void()> action) {
        auto b = std::make_shared<ui::Button>(frame, ui::ButtonType::System);
        b->setTitle(ui::localized(title));
        b->setBackgroundColor(ui::Color::white());
        b->setCornerRadius(6);
        b->addTarget(*this, std::move(action), ui::TouchUpInside);
        root->addSubview(b);
        return b;
    };
    // Lies over the right end of the group field, which spans 20 to 300 while the button covers
    // 230 to 300; being added after the field, it is on top.
    groupDetail_ = button("Choose", {230, 112, 70, 36}, [this] { GroupDetail(); });
    done_ = button("Done", {20, 170, 135, 40}, [this] { Done(); });
    cancel_ = button("Cancel", {165, 170, 135, 40}, [this] { Cancel(); });
    scan_ = button("Scan QR Code", {20, 226, 280, 40}, [this] { scanQRCode(); });
}

void AddUser::viewWillAppear(bool) {
    // The scanner is its own screen on the phone; here it is reached from this button.
    scan_->setHidden(false);
}

void AddUser::viewDidDisappear(bool) {
    stopScanner();
}

bool AddUser::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void AddUser::Done() {
    if (adding_) return;
    const std::string typed = id_->text();
    // Tested here and again after a scan, because Adduser() itself does not look at the user's own
    // id.
    if (isOwnId(host_->ownId(), typed)) {
        ui::Toast::show(*view(), ui::localized("Contact is yourself, please add another."));
        return;
    }
    Adduser();
    id_->resignFirstResponder();
}

void AddUser::Cancel() {
    id_->resignFirstResponder();
    close();
}

// Tries an ordinary pop first. What gets past the first test is a screen that is on top but could
// not be popped, as when it is the root of its navigation; then a presented navigation is
// dismissed as a whole.
void AddUser::close() {
    auto* nav = navigationController();
    // A screen no longer in front (a late answer) leaves alone whatever took its place.
    if (!nav || popIfInFront(*this) || nav->topViewController() != this) return;
    // The root of a navigation presented for it (over a call's chat): the presentation goes.
    if (nav->presentingViewController()) nav->dismissViewController(true);
}

void AddUser::Adduser() {
    if (adding_) return;
    // The fields are read here, on the main thread, before the routine starts.
    // The default group goes without a name; the field keeps saying "My Contacts" for another try.
    const std::string group = group_->text() == ui::localized("My Contacts") ? std::string() : group_->text();
    // The true has the routine test for an existing friend first, as a typed or scanned id may
    // belong to one. "My Contacts" in the group field goes out as "", any other text as it stands.
    AddContactRequest request{id_->text(), group, true};
    // Only the indicator keeps touches away while the request is out: it goes with the screen, or when
    // the application takes it, and then Cancel answers again. A second request waits for the first.
    adding_ = true;
    // adding_ is cleared on failure too, or Done would stay without effect; the fields keep their
    // text for another try.
    runAddContactFor(*this, host_->addContactServices(), std::move(request), [this](bool added) {
        adding_ = false;
        if (added) close();
    });
}

void AddUser::GroupDetail() {
    // Kept with "" for the default group, so button numbers match: "" and "Family" show as "My
    // Contacts" and "Family", with Cancel as button 2.
    dataArray_ = host_->groupNames();
    groupSheet_ = ui::ActionSheet::create(ui::localized("Choose a Group"), this, {}, {});
    for (const auto& name : dataArray_)
        groupSheet_->addButtonWithTitle(name.empty() ? ui::localized("My Contacts") : name);
    groupSheet_->setCancelButtonIndex(groupSheet_->addButtonWithTitle(ui::localized("Cancel")));
    groupSheet_->setPresenter(*this);
    groupSheet_->showInView(view());
}

void AddUser::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex() || index < 0 || size_t(index) >= dataArray_.size()) return;
    const auto& name = dataArray_[size_t(index)];
    // Only fills in the field; nothing is added until Done or a confirmed scan.
    group_->setText(name.empty() ? ui::localized("My Contacts") : name);
}

bool AddUser::scanQRCode() {
    // Ends a scan still running. Otherwise the bar items saved below would be that scan's Cancel
    // button, and the original ones would be lost.
    stopScanner();
    reader_ = startCodeScanner(host_->scannerCamera(), *this, [this](const std::string& text) {
        stopScanner();
        captureResult(text);
    });
    // Tested before the overlay, bar button and timer are made, so a failed start leaves nothing
    // to undo.
    if (!reader_) return false;
    // The camera's picture over the screen; Cancel in the bar ends the scan.
    scannerView_ = std::make_shared<ScannerView>(view()->bounds(), nextAddUserScanLine);
    view()->addSubview(scannerView_);
    leftItemsBeforeScan_ = navigationItem().leftBarButtonItems();
    cancelScan_ =
        std::make_shared<ui::BarButtonItem>(ui::localized("Cancel"), ui::BarButtonItemStyle::Bordered,
                                            ui::tiedTo(*this, [this] { stopScanner(); }));
    navigationItem().setLeftBarButtonItem(cancelScan_);
    scanTimer_ = foundation::Timer::scheduledTimer(ScannerView::kAddUserTickSeconds, true,
                                                   ui::tiedTo(*this, [this](foundation::Timer&) {
                                                       // A tick arriving after stopScanner() finds no
                                                       // scannerView_ and does nothing.
                                                       if (scannerView_) scannerView_->tick(reader_.get());
                                                   }));
    return true;
}

// May be called at any time and more than once, since each part is tested before use.
void AddUser::stopScanner() {
    if (reader_) reader_->stop();
    reader_.reset();
    if (scanTimer_) scanTimer_->invalidate();
    scanTimer_.reset();
    // Without a scan the bar must be left alone: leftItemsBeforeScan_ is empty then, and restoring
    // it would wipe the screen's own buttons.
    if (!scannerView_) return;
    scannerView_->removeFromSuperview();
    scannerView_.reset();
    cancelScan_.reset();
    navigationItem().setLeftBarButtonItems(leftItemsBeforeScan_);
    leftItemsBeforeScan_.clear();
}

// Handles one decoded text. One that is no friend code ends in a message and leaves user_id_ as it
// was.
void AddUser::captureResult(const std::string& text) {
    vibrate();
    const auto id = qr::readFriendId(text);
    if (!id) {
        ui::AlertView::create(ui::localized("Add Contact"), ui::localized("This code is not a friend code."),
                              nullptr, ui::localized("OK"))
            ->show();
        return;
    }
    user_id_ = *id;
    std::string question = ui::localized("Do you want to add %@ as your friend?");
    // Puts the id in place of the two characters "%@": for 1001 the question reads "Do you want to
    // add 1001 as your friend?". A translation without the mark is shown unchanged.
    if (const auto at = question.find("%@"); at != std::string::npos) question.replace(at, 2, user_id_);
    auto alert = ui::AlertView::create(ui::localized("Add Contact"), question, this, ui::localized("Cancel"),
                                       {ui::localized("OK")});
    alert->setTag(kFriendCodeAlertTag);
    alert->show();
}

void AddUser::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (alert.tag() != kFriendCodeAlertTag || index != 1) return;
    // Must come before Adduser(), which reads the field and not user_id_. Since it waits for OK,
    // cancelling keeps what was typed.
    id_->setText(user_id_);
    if (isOwnId(host_->ownId(), user_id_)) {
        ui::Toast::show(*view(), ui::localized("Contact is yourself, please add another."));
        return;
    }
    Adduser();
}

} // namespace zavrel::contacts
