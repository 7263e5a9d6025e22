/*
 * Runs the chat screen's call and contact actions and the two ways to reach them: a button across
 * the top that returns to a running call, and a "more" item on the navigation bar. Both ways open
 * the same action sheet, whose choice comes back through clickedButtonAtIndex. One to one, calls
 * and contact details go to the host; in a room they go to the room's controller instead. rtcShow_
 * tells whether the return button shows, while hideACT_ takes the call and recording choices off
 * the sheet and the "more" item off the bar.
 */
#include "screens/chat/ChatCallController.h"

#include <algorithm>

#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"

namespace zavrel::screens::chat {

ChatCallController::ChatCallController(ChatViewController& screen, CallActionsHost* host)
    : screen_(screen), host_(host) {}

void ChatCallController::viewDidLoad(ui::View& root) {
    rtc_ = std::make_shared<ui::Button>(ui::Rect(0, 0, root.bounds().width(), kRTCHeight),
                                        ui::ButtonType::Custom);
    rtc_->setBackgroundColor(ui::Color::rgb(76, 196, 64));
    rtc_->setTitleColor(ui::Color::white());
    rtc_->setTitle(ui::localized("Return To Call"));
    rtc_->addTarget(
        screen_, [this] { removeRTC(); }, ui::TouchUpInside);
    // rtcShow_ may have been set before the view loaded, so the button starts from it; the table
    // is moved later, in viewWillAppear.
    rtc_->setHidden(!rtcShow_);
    root.addSubview(rtc_);
    // Inside a call the only road to the peer's details.
    more_ = std::make_shared<ui::Button>(
        ui::Rect(root.bounds().width() - kRTCHeight, 0, kRTCHeight, kRTCHeight), ui::ButtonType::Custom);
    if (const ui::Image dots = ui::Image::icon("view-more-symbolic", 22); !dots.isNull())
        more_->setImage(dots.tinted(ui::Color::white()));
    else
        more_->setTitle("...");
    more_->setTitleColor(ui::Color::white());
    more_->addTarget(
        screen_, [this] { action(); }, ui::TouchUpInside);
    // As a child of the return button, it hides and fades together with it.
    rtc_->addSubview(more_);
    moreItem_ = std::make_shared<ui::BarButtonItem>(ui::Image::icon("view-more-symbolic", 22),
                                                    ui::BarButtonItemStyle::Plain,
                                                    ui::tiedTo(screen_, [this] { action(); }));
    showMoreItem();
}

// Applies the flags again on each appearance, which catches changes made before the views existed.
void ChatCallController::viewWillAppear() {
    if (rtcShow_)
        addbuttReturnCallAndhideACT();
    else
        hideButtonRTC();
    showMoreItem();
}

// Safe to call repeatedly: the bar is written only when the item's presence differs from what
// hideACT_ asks for, and the other items keep their places.
void ChatCallController::showMoreItem() {
    if (!moreItem_) return;
    auto items = screen_.navigationItem().rightBarButtonItems();
    const auto at = std::find(items.begin(), items.end(), moreItem_);
    // A room's calls start here too: a participant is chosen in the settings panel.
    const bool wanted = !hideACT_;
    // Past this line an unwanted item is known to be in the list, so the erase below has a valid
    // position.
    if (wanted == (at != items.end())) return;
    if (wanted)
        items.push_back(moreItem_);
    else
        items.erase(at);
    screen_.navigationItem().setRightBarButtonItems(items);
}

void ChatCallController::addbuttReturnCallAndhideACT() {
    // Set before the null check, so a call made ahead of viewDidLoad is remembered and applied
    // later.
    rtcShow_ = true;
    if (!rtc_) return;
    rtc_->setTitle(ui::localized("Return To Call"));
    // hideButtonRTC leaves the alpha at 0, so unhiding alone would not make the button visible.
    rtc_->setAlpha(0.6);
    rtc_->setHidden(false);
    // The table starts below the button.
    if (auto* table = screen_.tableView()) {
        const ui::Rect f = table->frame();
        // The top moves down and the height shrinks by the same amount, so the bottom edge stays
        // put. With a 40-point button, a table at y 0 and 500 high becomes y 40 and 460 high. A
        // second call finds y already at 40 and changes nothing.
        if (f.y() < kRTCHeight)
            table->setFrame(ui::Rect(f.x(), kRTCHeight, f.width(), f.height() - (kRTCHeight - f.y())));
        screen_.view()->setBackgroundColor(table->backgroundColor());
    }
}

void ChatCallController::hideButtonRTC() {
    // Read before the flag is cleared; the table gets its room back only if the button was really
    // showing, so repeated calls leave its frame alone.
    const bool wasShown = rtcShow_ && rtc_ && !rtc_->isHidden();
    rtcShow_ = false;
    if (!rtc_) return;
    rtc_->setAlpha(0);
    rtc_->setHidden(true);
    if (auto* table = screen_.tableView(); table && wasShown) {
        const ui::Rect f = table->frame();
        table->setFrame(ui::Rect(f.x(), 0, f.width(), f.height() + f.y()));
    }
}

// Drops the keyboard before leaving for the call page. The button itself stays until hideButtonRTC
// is called.
void ChatCallController::removeRTC() {
    if (auto* text = screen_.textView()) text->resignFirstResponder();
    if (host_) host_->returnToCall();
}

bool ChatCallController::hasNamedContact() const {
    return screen_.hasNamedContact();
}

// Builds the sheet to fit the state. One to one it lists voice, video, contact, schedule and
// record; a room drops contact and schedule; hideACT_ drops voice, video and record.
void ChatCallController::action() {
    const std::string contact = ui::localized(hasNamedContact() ? "Contact Information" : "Add Contact");
    std::vector<std::string> buttons;
    if (!hideACT_) buttons = {ui::localized("Voice call"), ui::localized("Video call")};
    // A room's contact action is its settings panel, already on the bar.
    if (!screen_.isGroupChat()) buttons.push_back(contact);
    // Schedule mode's way in (one to one only: rooms have none), and the recorder panel (no notes are
    // recorded inside a call, which holds the microphone).
    if (!screen_.isGroupChat()) buttons.push_back(ui::localized("Schedule"));
    if (!hideACT_) buttons.push_back(ui::localized("Record Audio"));
    // Happens in a room with hideACT_ set, where no choice is left.
    if (buttons.empty()) return;
    auto sheet =
        ui::ActionSheet::create(ui::localized("More Options"), this, ui::localized("Cancel"), "", buttons);
    sheet->setTag(kMoreOptionsTag);
    sheet->setPresenter(screen_);
    sheet->showInView(screen_.view());
}

void ChatCallController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (sheet.tag() != kMoreOptionsTag || index == sheet.cancelButtonIndex()) return;
    // Matched by title because the position varies: "Schedule" is index 3 in the full sheet but 1
    // under hideACT_, and "Record Audio" is 4 one to one but 2 in a room. The titles must stay the
    // same as those in action().
    if (sheet.buttonTitleAtIndex(index) == ui::localized("Schedule")) {
        screen_.showSchedule();
        return;
    }
    if (sheet.buttonTitleAtIndex(index) == ui::localized("Record Audio")) {
        screen_.RecordAudio();
        return;
    }
    // Without the two call buttons the contact choice moves up to index 0.
    if (hideACT_) {
        if (index == 0) contactAction();
        return;
    }
    switch (index) {
    case 0:
        onAudioCall();
        break;
    case 1:
        onVideoCall();
        break;
    case 2:
        contactAction();
        break;
    default:
        break;
    }
}

// Also reached from the attachment menu. In a room the participant is chosen first, with 1 for
// audio here and 2 for video in onVideoCall.
void ChatCallController::onAudioCall() {
    if (screen_.isGroupChat()) {
        if (auto* room = screen_.room()) room->chooseCallParticipant(1);
        return;
    }
    if (host_) host_->makeAudioCall(host_->remotePartyUri(screen_.remoteParty()));
}

void ChatCallController::onVideoCall() {
    if (screen_.isGroupChat()) {
        if (auto* room = screen_.room()) room->chooseCallParticipant(2);
        return;
    }
    if (host_) host_->makeVideoCall(screen_.remoteParty());
}

// In a room this opens the settings, unlike the sheet, which offers no contact choice there.
void ChatCallController::onContact() {
    if (screen_.isGroupChat()) {
        if (auto* room = screen_.room()) room->chatSetting();
        return;
    }
    contactAction();
}

void ChatCallController::contactAction() {
    if (!host_) return;
    if (hasNamedContact())
        host_->showContactDetails(screen_.remoteParty());
    else
        host_->showAddUser(screen_.remoteParty());
}

} // namespace zavrel::screens::chat
