/*
 * Drives a table panel that takes one of three shapes from settingType_ and isGroupChat_: group
 * settings in four sections, one-to-one settings in one section, or a plain list in which a tap
 * starts a call. disPlayParticipant rebuilds the participant list from the host under
 * participantsMutex_ and reloads the table, whose callbacks read the list under the same lock.
 * Room presence goes through a one-second timer and a dispatch to the main thread before it
 * reaches disPlayParticipant. Observing starts in viewWillAppear and ends in stopFollowing.
 * ownerGone must run before the host or the chat screen is destroyed, since the panel holds both
 * as raw pointers.
 */
#include "screens/chat/GroupChatSetting.h"

#include "messaging/XMPPRoomRecords.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatRow.h"
#include "screens/chat/GroupParticipants.h"

namespace zavrel::screens::chat {

namespace {

constexpr const char* kParticipantCell = "ContactViewCellIdentifier";
constexpr double kTableTop = 68;

// Maps an icon name to the dot's colour. A name not tested here, such as
// contact_status_invisible.png, falls through to grey, so a new icon needs its own line to stand
// out.
ui::Color statusColor(const std::string& icon) {
    if (icon == "contact_status_online.png") return ui::Color::rgb(76, 196, 64);
    if (icon == "contact_status_busy.png") return ui::Color::rgb(222, 60, 48);
    if (icon == "contact_status_away.png") return ui::Color::rgb(244, 180, 0);
    if (icon == "contact_status_idle.png") return ui::Color::rgb(120, 160, 220);
    return ui::Color::rgb(190, 190, 190);
}

// A participant row: avatar, name over id, and the presence as a dot on the avatar's corner (the
// status icons are drawn, not shipped).
class ParticipantCell : public ui::TableViewCell {
public:
    ParticipantCell() : ui::TableViewCell(ui::TableViewCellStyle::Subtitle, kParticipantCell) {
        // A 10 by 10 square with a corner radius of 5 is a full circle. Placed at (40, 34), it
        // ends at x 50 and y 44, within the 50-point row.
        status_ = std::make_shared<ui::View>(ui::Rect(40, 34, 10, 10));
        status_->setCornerRadius(5);
        status_->setBorderWidth(1);
        status_->setBorderColor(ui::Color::white());
        contentView()->addSubview(status_);
    }
    // Sets every field on each call, because a dequeued cell still carries the text, avatar and
    // dot of the row it showed before.
    void show(const std::string& name, const std::string& user, const ui::Image& avatar,
              const std::string& statusIcon) {
        textLabel()->setText(name);
        if (auto* detail = detailTextLabel()) detail->setText(user);
        imageView()->setImage(avatar);
        // An empty icon name hides the dot, which is how the "Add More Participants" row and the
        // empty row go without one.
        status_->setHidden(statusIcon.empty());
        status_->setBackgroundColor(statusColor(statusIcon));
        // Kept because the dot holds only a colour; statusIconOf reads the name back from here.
        statusIcon_ = statusIcon;
    }
    const std::string& statusIcon() const { return statusIcon_; }

private:
    std::shared_ptr<ui::View> status_;
    std::string statusIcon_;
};

// A path alone is not enough: a file that gives a null image also falls back to the stock avatar.
ui::Image avatarOf(const RoomContact& contact) {
    if (!contact.avatarPath.empty())
        if (ui::Image image = ui::Image::fromFile(contact.avatarPath); !image.isNull()) return image;
    return ui::Image::named("noavatar_icon_48.png");
}

ui::Image addMoreImage() {
    ui::Image image = ui::Image::named("AddMore.png");
    return image.isNull() ? ui::Image::icon("list-add-symbolic", 40) : image;
}

} // namespace

GroupChatSetting::GroupChatSetting(GroupChatHost* host, GroupChatSettingOwner& owner)
    : host_(host), owner_(&owner) {}

// The table is shared and may outlive the panel, so its raw data source and delegate pointers are
// cleared here. The timer and the observer entry refer to the panel too and go first.
GroupChatSetting::~GroupChatSetting() {
    if (presenceTimer_) presenceTimer_->invalidate();
    if (observing_ && host_) host_->removeObserver(this);
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void GroupChatSetting::ownerGone() {
    // Must come before host_ is cleared, since stopFollowing needs the host to take the panel off
    // its observers. Once both pointers are null, the handlers that test them do nothing.
    stopFollowing();
    host_ = nullptr;
    owner_ = nullptr;
}

void GroupChatSetting::setMChatRoom(const std::string& roomJid) {
    mChatRoom_ = roomJid;
}

void GroupChatSetting::setGroupChat(bool group) {
    isGroupChat_ = group;
    navigationItem().setTitle(ui::localized(group ? "Group Information" : "Information"));
}

std::vector<RoomContact> GroupChatSetting::participants() const {
    std::lock_guard lock(participantsMutex_);
    return participants_;
}

std::vector<RoomContact> GroupChatSetting::participantsNotAttended() const {
    std::lock_guard lock(participantsMutex_);
    return notAttended_;
}

void GroupChatSetting::loadView() {
    // The table starts at 68, four points below the 64-point header, and takes the rest of the
    // screen: a height of 480 leaves it 412.
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::rgb(247, 247, 247));
    header_ = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 64));
    header_->setBackgroundColor(ui::Color::rgb(195, 196, 201));
    done_ = std::make_shared<ui::Button>(ui::Rect(10, 25, 50, 25), ui::ButtonType::RoundedRect);
    done_->setTitle(ui::localized("Done"));
    done_->addTarget(
        *this,
        [this] {
            if (owner_) owner_->doneSetting();
        },
        ui::TouchUpInside);
    header_->addSubview(done_);
    root->addSubview(header_);
    table_ = std::make_shared<ui::TableView>(
        ui::Rect(0, kTableTop, bounds.width(), bounds.height() - kTableTop), ui::TableViewStyle::Plain);
    table_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table_->setDataSource(this);
    table_->setDelegate(this);
    root->addSubview(table_);
    setView(root);
}

void GroupChatSetting::viewWillAppear(bool) {
    // observing_ keeps the panel registered at most once, however often it appears, and tells
    // stopFollowing whether there is an entry to remove.
    if (host_ && !observing_) {
        host_->addObserver(this);
        observing_ = true;
    }
}

void GroupChatSetting::viewDidAppear(bool) {
    // createGroup_ is set by chosen when a one-to-one chat grows into a new room. The next time
    // the panel appears it pops itself, and the flag is cleared first so that this happens once
    // per new room.
    if (!createGroup_) return;
    createGroup_ = false;
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void GroupChatSetting::viewWillDisappear(bool) {
    stopFollowing();
}

// The call chooser is a mode of one visit: the panel taken off the chat's stack or dismissed, by Done,
// Back or Escape alike, opens as the settings next time.
void GroupChatSetting::viewDidDisappear(bool) {
    // A panel that is merely covered still has a parent or a presenter and keeps its call mode;
    // only one that has left both goes back to settings.
    if (!parentViewController() && !presentingViewController()) settingType_ = 0;
}

void GroupChatSetting::didMoveToParentViewController(ui::ViewController* parent) {
    if (!parent) settingType_ = 0;
}

void GroupChatSetting::stopFollowing() {
    // May be called repeatedly: viewWillDisappear and ownerGone can both reach it, and the second
    // call finds observing_ false and the timer gone. A refresh still waiting on the timer is
    // dropped with it.
    if (observing_ && host_) host_->removeObserver(this);
    observing_ = false;
    if (presenceTimer_) presenceTimer_->invalidate();
    presenceTimer_.reset();
}

void GroupChatSetting::disPlayParticipant() {
    if (!host_) return;
    // Group mode without a room leaves both lists as they were and only reloads the table.
    if (isGroupChat_ && mChatRoom_.empty()) {
        // No room yet: nothing to list, but the subject and leave rows of group mode show.
        if (table_) table_->reloadData();
        return;
    }
    {
        // Held for the whole rebuild, so a reader on another thread never sees a half-filled list.
        // The mutex is not recursive: nothing called from this block, the contact lookup included,
        // may call participants() or participantsNotAttended() on the same thread.
        std::lock_guard lock(participantsMutex_);
        const std::string ownId = host_->ownId();
        if (isGroupChat_) {
            groupAdmin_ = host_->roomAdmin(mChatRoom_);
            // An unknown admin is an empty string and makes nobody chairman, even if the own id
            // were empty as well. didSelectRowAtIndexPath offers kick and ban on the strength of
            // this flag.
            isChairman_ = !groupAdmin_.empty() && groupAdmin_ == ownId;
            // Offline, what was shown stays (the occupants are gone with the connection).
            if (!host_->connected() && !participants_.empty() && !notAttended_.empty()) return;
        }
        participants_.clear();
        notAttended_.clear();
        const ContactLookup lookup = [this](const std::string& id) { return host_->contactFor(id); };
        if (isGroupChat_)
            participants_ = groupParticipants(host_->occupants(mChatRoom_),
                                              host_->storedParticipants(mChatRoom_), ownId, lookup);
        else
            participants_.push_back(contactOrMade(remoteParty_, lookup));
    }
    // Runs after the lock's block has closed, because the table's callbacks, numberOfRowsInSection
    // among them, take the same mutex.
    if (table_) table_->reloadData();
}

void GroupChatSetting::groupChatUpdateAdmin() {
    foundation::dispatchMain(ui::tiedTo(*this, [this] { disPlayParticipant(); }));
}

void GroupChatSetting::presenceReceived(const std::string& from) {
    // An occupant of this room came or went: its lists settle a moment later.
    const size_t slash = from.find('/');
    // Only a full occupant address counts. For "room@host/12" the slash is at 9 and bare becomes
    // "room@host", which must equal mChatRoom_ exactly; an address without a slash names no
    // occupant and is ignored.
    if (mChatRoom_.empty() || slash == std::string::npos) return;
    const std::string bare = from.substr(0, slash);
    if (!isRoomParty(bare) || bare != mChatRoom_) return;
    // Each presence restarts the one-second wait, so a burst ends in one refresh. Presences at 0,
    // 0.4 and 0.8 seconds give a single rebuild at about 1.8.
    if (presenceTimer_) presenceTimer_->invalidate();
    presenceTimer_ = foundation::Timer::scheduledTimer(
        1.0, false, ui::tiedTo(*this, [this](foundation::Timer&) { groupChatUpdateAdmin(); }));
}

void GroupChatSetting::adminUpdate() {
    groupChatUpdateAdmin();
}

void GroupChatSetting::contactPresenceChanged() {
    // Skips the rebuild while the panel is not on a window. isViewLoaded is asked first, so view()
    // is not touched before the view has been loaded.
    if (isViewLoaded() && view()->window()) disPlayParticipant();
}

int GroupChatSetting::numberOfSectionsInTableView(ui::TableView&) {
    // The four sections are the subject, the participants, those not attending, and the leave
    // button. Both other shapes have a single section of people, so section numbers mean something
    // only when groupSettings() is true.
    return groupSettings() ? 4 : 1;
}

int GroupChatSetting::numberOfRowsInSection(ui::TableView&, int section) {
    // Reads the vectors directly instead of through participants(), which would lock the same
    // mutex a second time.
    std::lock_guard lock(participantsMutex_);
    const int count = int(participants_.size());
    if (!settingsMode()) return count;
    // The extra row is "Add More Participants", after the peer.
    if (!isGroupChat_) return count + 1;
    switch (section) {
    case 0:
        return 1;
    case 1:
        // An empty list shows no rows at all, not even the add row. With three participants there
        // are four rows, and row 3 is the add row; cellForRowAtIndexPath and
        // didSelectRowAtIndexPath rely on the same count.
        return count == 0 ? 0 : count + 1;
    case 2:
        return int(notAttended_.size());
    default:
        return 1;
    }
}

std::string GroupChatSetting::titleForHeaderInSection(ui::TableView&, int section) {
    if (!groupSettings()) return "";
    if (section == 1) {
        std::lock_guard lock(participantsMutex_);
        return ui::localized("Group Participants") + " (" + std::to_string(participants_.size()) + ")";
    }
    // Until a room is joined, the remote party stands in for the room's id.
    if (section == 3)
        return messaging::XMPPRoomRecords::roomUserPart(mChatRoom_.empty() ? remoteParty_ : mChatRoom_) +
               "\n";
    return "";
}

std::shared_ptr<ui::View> GroupChatSetting::viewForHeaderInSection(ui::TableView& table, int section) {
    // Null for the other sections leaves them without a view of their own. The label below takes
    // its text from titleForHeaderInSection, so the two cannot differ.
    if (!groupSettings() || section != 3) return nullptr;
    // The room's id over the leave button, small and grey on white.
    auto header = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), 22));
    header->setBackgroundColor(ui::Color::white());
    auto label = std::make_shared<ui::Label>();
    label->setFrame(ui::Rect(10, 0, table.bounds().width() - 20, 22));
    label->setFont(ui::Font::systemFont(10));
    label->setTextColor(ui::Color::gray());
    label->setText(titleForHeaderInSection(table, section));
    header->addSubview(label);
    return header;
}

ui::TableViewCellPtr GroupChatSetting::participantCell(ui::TableView& table, const RoomContact* contact,
                                                       int section) {
    auto cell =
        std::dynamic_pointer_cast<ParticipantCell>(table.dequeueReusableCellWithIdentifier(kParticipantCell));
    if (!cell) cell = std::make_shared<ParticipantCell>();
    // Set on each use, since a reused cell may come from the other mode or from the add row, which
    // has no arrow.
    cell->setAccessoryType(settingsMode() ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                          : ui::TableViewCellAccessoryType::None);
    if (!contact) {
        // "Add More Participants".
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
        cell->show(ui::localized("Add More Participants"), "", addMoreImage(), "");
        return cell;
    }
    // The icon depends on the mode. In the call list, having a status at all counts as online,
    // whatever its number, while group settings tell the numbers apart: status 2 reads online in
    // the first and busy in the second. The peer of a one-to-one chat is shown online without
    // asking the host.
    std::string icon;
    if (!settingsMode())
        icon = host_ && host_->presenceStatus(contact->xtarnId) ? "contact_status_online.png"
                                                                : "contact_status_invisible.png";
    else if (!isGroupChat_)
        icon = "contact_status_online.png";
    else if (section == 1 || section == 2)
        icon = participantStatusIcon(host_ ? host_->presenceStatus(contact->xtarnId) : std::nullopt);
    cell->show(participantRowName(*contact, groupAdmin_, settingsMode()), contact->xtarnId,
               avatarOf(*contact), icon);
    return cell;
}

ui::TableViewCellPtr GroupChatSetting::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    // The subject and leave rows are made once and shown again by each reload (the lists refresh on
    // every presence in the room): a press on "Delete and Leave" outlives a refresh that comes before
    // the finger lifts, and the reuse pool does not fill with rows nobody takes from it.
    if (groupSettings() && ip.section == 0) {
        if (!subjectCell_) {
            subjectCell_ = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "");
            subjectCell_->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        // The row is kept but its subject is read again on each request, so a changed subject
        // shows after the next reload.
        if (host_ && !mChatRoom_.empty()) {
            const std::string subject = host_->roomSubject(mChatRoom_);
            subjectCell_->textLabel()->setText(subject.empty() ? ui::localized("Group name: Not set")
                                                               : subject);
        }
        return subjectCell_;
    }
    if (groupSettings() && ip.section == 3) {
        if (leaveCell_) return leaveCell_;
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "");
        auto holder = std::make_shared<ui::View>(ui::Rect(10, 0, 200, 50));
        leave_ = std::make_shared<ui::Button>(ui::Rect(0, 0, 300, 50), ui::ButtonType::Custom);
        leave_->setBackgroundColor(ui::Color::red());
        leave_->setCornerRadius(8);
        leave_->setTitleColor(ui::Color::white());
        leave_->setTitle(ui::localized("Delete and Leave"));
        leave_->addTarget(
            *this,
            [this] {
                if (owner_) owner_->leaveGroup();
            },
            ui::TouchUpInside);
        holder->addSubview(leave_);
        cell->contentView()->addSubview(holder);
        leaveCell_ = cell;
        return cell;
    }
    // Works on a copy, so the pointer given to participantCell stays valid even if the list is
    // rebuilt meanwhile.
    std::vector<RoomContact> rows =
        groupSettings() && ip.section == 2 ? participantsNotAttended() : participants();
    if (ip.row >= 0 && size_t(ip.row) < rows.size())
        return participantCell(table, &rows[size_t(ip.row)], ip.section);
    // The add row sits one past the last person: with three people in rows 0 to 2, it is row 3. In
    // a group it belongs to section 1 alone, so the same position in section 2 falls through to
    // the empty row.
    const bool addMoreRow =
        settingsMode() && size_t(ip.row) == rows.size() && (!isGroupChat_ || ip.section == 1);
    if (addMoreRow) return participantCell(table, nullptr, ip.section);
    // Past the end: an empty row.
    auto cell =
        std::dynamic_pointer_cast<ParticipantCell>(table.dequeueReusableCellWithIdentifier(kParticipantCell));
    if (!cell) cell = std::make_shared<ParticipantCell>();
    cell->show("", "", ui::Image(), "");
    return cell;
}

void GroupChatSetting::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (!host_) return;
    // Copied so that the lock is free again before the host is called or a dialog is shown.
    const std::vector<RoomContact> list = participants();
    const bool inList = ip.row >= 0 && size_t(ip.row) < list.size();
    // In the call list a tap places the call, with true passed for setting type 2 and false
    // otherwise. Resetting the type afterwards returns the panel to settings, so the chooser
    // serves one tap.
    if (!settingsMode()) {
        if (inList) host_->call(list[size_t(ip.row)].xtarnId, settingType_ == 2);
        settingType_ = 0;
        return;
    }
    // The one-to-one list holds just the peer, which fixes the rows: 0 is the peer and 1 is the
    // add row.
    if (!isGroupChat_) {
        if (ip.row == 0 && inList)
            addOrShowInfo(list[0]);
        else if (ip.row == 1) {
            addMembers();
            table.deselectRowAtIndexPath(ip, true);
        }
        return;
    }
    switch (ip.section) {
    case 0: {
        auto alert = ui::AlertView::create(ui::localized("Change Subject"), "", this, ui::localized("Cancel"),
                                           {ui::localized("Change")});
        alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
        // clickedButtonAtIndex acts on an alert only if it carries this tag.
        alert->setTag(kSubjectAlertTag);
        if (auto* field = alert->textFieldAtIndex(0)) {
            field->setText(mChatRoom_.empty() ? std::string() : host_->roomSubject(mChatRoom_));
            field->setPlaceholder(ui::localized("Enter group subject"));
        }
        alert->setPresenter(*this);
        alert->show();
        return;
    }
    case 1:
        // Tested before inList, because the add row's index equals the list's size and would be
        // turned away as out of range.
        if (size_t(ip.row) == list.size()) {
            addMembers();
            table.deselectRowAtIndexPath(ip, true);
            return;
        }
        if (!inList) return;
        // Contact info is the direct answer for anyone who is not the admin, and for the admin's
        // own row, so the sheet never offers admins to kick or ban themselves.
        if (!isChairman_ || list[size_t(ip.row)].xtarnId == host_->ownId()) {
            addOrShowInfo(list[size_t(ip.row)]);
            return;
        }
        {
            auto sheet = ui::ActionSheet::create(
                ui::localized("User manager"), this, ui::localized("Cancel"), "",
                {ui::localized("Kick user"), ui::localized("Ban user"), ui::localized("Contact info")});
            // The tag carries the row to the sheet's clickedButtonAtIndex, which has no other link
            // to the participant.
            sheet->setTag(ip.row);
            sheet->setPresenter(*this);
            sheet->showInView(owner_ && owner_->ownerView() ? owner_->ownerView() : view());
        }
        return;
    case 2: {
        const std::vector<RoomContact> others = participantsNotAttended();
        if (ip.row >= 0 && size_t(ip.row) < others.size()) addOrShowInfo(others[size_t(ip.row)]);
        return;
    }
    default:
        return;
    }
}

void GroupChatSetting::addMembers() {
    if (!host_) return;
    // The picker is told who is already in the chat. In a one-to-one chat that is the peer, and
    // the choice comes back through chosen.
    std::vector<std::string> invited;
    for (const RoomContact& c : participants())
        invited.push_back(c.xtarnId);
    host_->pickContacts(
        invited, ui::tiedTo(*this, [this](const std::vector<RoomContact>& contacts) { chosen(contacts); }));
}

void GroupChatSetting::chosen(const std::vector<RoomContact>& contacts) {
    if (isGroupChat_) {
        if (!mChatRoom_.empty()) host_->roomInviteUsers(mChatRoom_, contacts);
        return;
    }
    // A new room: the peer first, once, then the others chosen.
    std::vector<RoomContact> members;
    members.push_back(
        contactOrMade(remoteParty_, [this](const std::string& id) { return host_->contactFor(id); }));
    // The peer already heads the list, so the first match among the chosen is passed over. With
    // peer 12 and a choice of 15, 12 and 18, the members are 12, 15, 18.
    bool peerSkipped = false;
    for (const RoomContact& c : contacts) {
        if (!peerSkipped && c.xtarnId == remoteParty_) {
            peerSkipped = true;
            continue;
        }
        members.push_back(c);
    }
    // Set before the host shows the new room, so the flag is in place whenever viewDidAppear next
    // runs.
    createGroup_ = true;
    host_->createAndShowChatRoom(members);
}

void GroupChatSetting::addOrShowInfo(const RoomContact& contact) {
    if (host_) host_->showContactInfo(contact);
}

void GroupChatSetting::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    // Index 1 is "Change", the first title after "Cancel". The subject goes to the room the owner
    // follows at this moment, not to mChatRoom_, and nothing is sent when there is none.
    if (alert.tag() != kSubjectAlertTag || index != 1 || !host_ || !owner_) return;
    const std::string room = owner_->currentRoom();
    if (room.empty()) return;
    auto* field = alert.textFieldAtIndex(0);
    host_->setGroupSubject(room, field ? field->text() : std::string());
}

void GroupChatSetting::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    const std::vector<RoomContact> list = participants();
    const int row = sheet.tag();
    if (!host_ || row < 0 || size_t(row) >= list.size()) return;
    const RoomContact& who = list[size_t(row)];
    // The indexes follow the order of the titles given when the sheet was created: kick, ban,
    // contact info. Other values, such as a cancel, do nothing.
    switch (index) {
    case 0:
        host_->kickUser(mChatRoom_, who.xtarnId);
        break;
    case 1:
        host_->banUser(mChatRoom_, who.xtarnId);
        break;
    case 2:
        addOrShowInfo(who);
        break;
    default:
        break;
    }
}

std::string GroupChatSetting::statusIconOf(const ui::TableViewCell& cell) {
    const auto* participant = dynamic_cast<const ParticipantCell*>(&cell);
    return participant ? participant->statusIcon() : std::string();
}

} // namespace zavrel::screens::chat
