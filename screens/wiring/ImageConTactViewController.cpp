/*
 * Keeps the contact lists behind a grid and a carousel, and turns the chosen tiles into meetings,
 * chats and calls. Contacts pass from the host through loadContact into all_, and from there,
 * whole or one ranked group at a time, into listfriends_, which the grid draws. The choice is held
 * twice, as grid positions in selectedIdx_ and as contacts in passListChecked_, so a change to one
 * needs the matching change to the other. viewWillAppear must fill all_ before viewDidAppear ranks
 * it on a worker thread; the result is saved, and finishReloadBuddyList reads it back on the main
 * thread.
 */
#include "screens/wiring/ImageConTactViewController.h"

#include <algorithm>
#include <thread>

#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/Ui.h"
#include "screens/contacts/CellCollectionCell.h"
#include "screens/meetings/FrequentContacts.h"
#include "screens/meetings/MeetingCreation.h"
#include "screens/meetings/StartScreenModel.h"

namespace zavrel::screens {

namespace {

// The name label runs from 90 + 24 = 114 to 138, so the grid starting at 150 leaves 12 points free
// below it. A change to the carousel's height moves the label but not the grid.
constexpr double kCarouselHeight = 90, kGridTop = 150;
const ui::Color kSelectedBlue(0.1, 0.45, 0.95);
const ui::Color kGreen(0.2, 0.75, 0.3);
const ui::Color kOrange(1.0, 0.6, 0.1);
const ui::Color kRed(0.9, 0.2, 0.2);
const ui::Color kDarkGrey(0.25, 0.25, 0.25);

// Falls back to the named picture both when the contact has no avatar file and when the file gives
// a null image.
ui::Image avatarOf(const StartContact& c, const char* fallback) {
    ui::Image image = c.avatarFile.empty() ? ui::Image() : ui::Image::fromFile(c.avatarFile);
    return image.isNull() ? ui::Image::named(fallback) : image;
}

} // namespace

ImageConTactViewController::ImageConTactViewController(std::shared_ptr<StartScreenHost> host)
    : host_(std::move(host)) {
    setTitle(ui::localized("Start"));
}

// The observers are registered under this and their callbacks capture it, so they must be gone
// before the object is.
ImageConTactViewController::~ImageConTactViewController() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (refreshTimer_) refreshTimer_->invalidate();
}

void ImageConTactViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    const double w = root->bounds().width(), h = root->bounds().height();
    carousel_ = std::make_shared<ui::Carousel>(ui::Rect(0, 0, w, kCarouselHeight));
    carousel_->setAutoresizingMask(ui::FlexibleWidth);
    carousel_->setReflectionAlpha(0.4);
    root->addSubview(carousel_);
    nameVip_ = std::make_shared<ui::Label>(ui::Rect(0, kCarouselHeight + 24, w, 24));
    nameVip_->setTextAlignment(ui::TextAlignment::Center);
    nameVip_->setTextColor(kGreen);
    nameVip_->setFont(ui::Font::boldSystemFont(16));
    root->addSubview(nameVip_);
    ui::CollectionViewFlowLayout layout;
    layout.itemSize = ui::Size{72, 72};
    layout.minimumInteritemSpacing = 4;
    layout.minimumLineSpacing = 6;
    layout.sectionInset = ui::EdgeInsets{4, 6, 4, 6};
    grid_ = std::make_shared<ui::CollectionView>(ui::Rect(0, kGridTop, w, h - kGridTop), layout);
    grid_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    grid_->setBackgroundColor(ui::Color::white());
    root->addSubview(grid_);
    setView(root);
}

// Needs the views loadView made: the grid, the carousel and the root view are wired to this
// controller here.
void ImageConTactViewController::viewDidLoad() {
    btnLeftAction_ =
        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Refresh, [this] { refreshList(); });
    btnAction_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Action, [this] { Action(); });
    navigationItem().setLeftBarButtonItem(btnLeftAction_);
    navigationItem().setRightBarButtonItem(btnAction_);
    grid_->registerCell(CellCollectionCell::kReuseIdentifier,
                        [] { return std::make_shared<CellCollectionCell>(); });
    grid_->setDataSource(this);
    grid_->setDelegate(this);
    // Held and dragged, a tile moves; the order is kept.
    grid_->setReorderingEnabled(true);
    pan_ = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& g) { handleGesture(g); });
    pan_->minimumNumberOfTouches = pan_->maximumNumberOfTouches = 1;
    view()->addGestureRecognizer(pan_);
    carousel_->onCurrentItemChanged = [this](size_t index) { showGroup(index); };
    auto& center = foundation::NotificationCenter::defaultCenter();
    // An object of another type gives a null pointer here, and the notification is ignored.
    center.addObserver(this, engine::kNgnContactEventArgs_Name, [this](const foundation::Notification& n) {
        if (auto e = n.objectAs<engine::NgnContactEventArgs>()) onContactEvent(e->eventType());
    });
    center.addObserver(this, engine::kNgnPresenceEventArgs_Name, [this](const foundation::Notification& n) {
        if (auto e = n.objectAs<engine::NgnPresenceEventArgs>())
            onPresenceEvent(e->eventType(), e->presence() != nullptr);
    });
}

void ImageConTactViewController::onContactEvent(int type) {
    if (type == 0) {
        loadContact();
        grid_->reloadData();
        return;
    }
    if (type == 1 || type == 2) refreshPresence();
}

// A type 0 event counts when it brings a presence with it; type 1 counts either way.
void ImageConTactViewController::onPresenceEvent(int type, bool carriesPresence) {
    if (type == 1 || (type == 0 && carriesPresence)) refreshPresence();
}

// Gathers a burst of events into one redraw. The first event starts the timer and later ones
// return at once, yet lose nothing, because the host is read when the timer fires. Events at 0,
// 0.4 and 1.2 s give one redraw at 1.5 s; another at 1.6 s starts a new wait until 3.1 s.
void ImageConTactViewController::refreshPresence() {
    if (refreshTimer_) return;
    tsk_system_log("==== START TIMER Reload collection view ====\n");
    refreshTimer_ = foundation::Timer::scheduledTimer(
        1.5, false, ui::tiedTo(*this, [this](foundation::Timer&) {
            // Cleared so that the next event can start a new timer; while it is set,
            // refreshPresence returns early.
            refreshTimer_.reset();
            ++delayedRefreshes_;
            std::map<std::string, int> presence;
            for (const StartContact& c : host_->contacts())
                presence[c.xtarnId] = c.presence;
            // The grid's list holds copies of the contacts in all_, so both lists need the new
            // value. Nothing but the presence is written, so the order stays and the selected
            // positions remain valid. A contact the host no longer has keeps its last presence.
            for (auto* list : {&all_, &listfriends_})
                for (StartContact& c : *list)
                    if (const auto it = presence.find(c.xtarnId); it != presence.end())
                        c.presence = it->second;
            grid_->reloadData();
        }));
}

// Until ranked groups are in, the carousel has one item, the user, whose group is the whole
// contact list. loadContact comes first because listFriendsFromTop_ copies the list it fills. Once
// the groups are loaded, a return to the screen keeps the lists as they are.
void ImageConTactViewController::viewWillAppear(bool) {
    if (!loadSmartBuddyList_) {
        loadContact();
        topUser_ = {host_->ownContact()};
        listFriendsFromTop_ = {listfriends_};
        grid_->reloadData();
        reloadCarousel();
    }
    // Matches the empty selection that viewWillDisappear leaves behind.
    btnAction_->setEnabled(false);
    view()->setUserInteractionEnabled(true);
    setTitle(meetings::startTitle(0));
    foundation::Timer::scheduledTimer(0.1, false, ui::tiedTo(*this, [this](foundation::Timer&) {
                                          tipDecided_ = true;
                                          // Without a window the screen has been left within the
                                          // 0.1 s. tipShown() then stays false, so a later
                                          // appearance can still show the tip.
                                          if (!showsTip || tipShown() || !view()->window()) return;
                                          tipShown() = true;
                                          tip_ = ui::TipPopover::show(
                                              *view(), ui::Point{310, 0},
                                              ui::localized("Chose images and make MCU call"), 3.0);
                                      }));
}

// The static is returned by reference, so callers both read and set one flag shared by every
// instance of the controller.
bool& ImageConTactViewController::tipShown() {
    static bool shown = false; // main thread only
    return shown;
}

bool ImageConTactViewController::tipShownThisRun() {
    return tipShown();
}

void ImageConTactViewController::viewDidAppear(bool) {
    // The stored groups hold while the history counts as many meetings; else they are ranked again.
    const std::string profile = host_->profile();
    const std::vector<meetings::MeetingInfo> history = host_->meetingHistory();
    if (meetings::rankingIsFresh(meetings::loadRanking(profile), history.size())) {
        // Set before the call, because finishReloadBuddyList reads the stored groups only when
        // this flag is true.
        loadSmartBuddyList_ = true;
        finishReloadBuddyList();
        grid_->reloadData();
        return;
    }
    // Keeps a second appearance from starting another run while one is at work. The flag is
    // cleared in done, on the main thread.
    if (ranking_) return;
    ranking_ = true;
    // The ranking answers with indexes into this list. The thread owns its copy, so a reload of
    // all_ in the meantime cannot shift what an index means.
    std::vector<std::string> ids;
    for (const StartContact& c : all_)
        ids.push_back(c.xtarnId);
    // The host is asked here, before the thread starts; the thread itself never calls it.
    const std::string own = host_->ownContact().xtarnId;
    const auto files = meetings::CountFiles::of(foundation::documentsDirectory(), profile);
    auto done = ui::tiedTo(*this, [this](bool found) {
        ranking_ = false;
        loadSmartBuddyList_ = found;
        finishReloadBuddyList();
    });
    // The run works on copies and hands its answer to the main thread; it waits for nothing there.
    std::thread([ids, own, files, profile, history, done = std::move(done),
                 awaited = foundation::awaitAnswer()]() mutable {
        const auto ranking = meetings::rankFriends(ids, meetings::readCountFile(files.nodePath),
                                                   meetings::readCountFile(files.pairPath), history.empty());
        if (ranking) {
            // Slot 0 is the user with the whole list, and the ranked groups follow from slot 1.
            // With ranked friends 4 and 7, topFriends becomes own, ids[4], ids[7].
            meetings::StoredRanking stored;
            stored.history = history;
            stored.topFriends.push_back(own);
            stored.members.push_back(ids);
            for (size_t top : ranking->topFriends)
                stored.topFriends.push_back(ids[top]);
            for (const auto& group : ranking->members) {
                std::vector<std::string> members;
                for (size_t i : group)
                    members.push_back(ids[i]);
                stored.members.push_back(std::move(members));
            }
            // Must come before the dispatch below: done carries just a bool, and
            // finishReloadBuddyList loads the groups themselves from the store.
            meetings::saveRanking(profile, stored);
        }
        // When nothing was ranked this is false: the carousel shows the user alone, and the next
        // appearance loads the contacts again.
        const bool found = ranking.has_value();
        foundation::dispatchMain(
            [done = std::move(done), found, awaited = std::move(awaited)]() mutable { done(found); });
    }).detach();
}

// Drops the choice and the open menu, so the screen comes back with nothing chosen.
void ImageConTactViewController::viewWillDisappear(bool) {
    refreshSelectID();
    stackMenu_.reset();
}

// dragOrder returns indexes into names, which has the same order as loaded, so an index picks the
// contact directly. The grid goes back to the whole list, even if a group was showing.
void ImageConTactViewController::loadContact() {
    std::vector<StartContact> loaded = host_->contacts();
    std::vector<std::string> names;
    for (const StartContact& c : loaded)
        names.push_back(c.displayName);
    all_.clear();
    for (size_t i : meetings::dragOrder(names, meetings::storedDragOrder(host_->profile())))
        all_.push_back(loaded[i]);
    listfriends_ = all_;
}

// Looks at the user's own contact first, then at all_. An unknown id still gives a contact, with
// the id as its name, so a ranked group keeps its place and size. Its number is empty, so
// touchEvent leaves it out of meetings and calls.
StartContact ImageConTactViewController::contactWithId(const std::string& id) const {
    const StartContact own = host_->ownContact();
    if (id == own.xtarnId) return own;
    for (const StartContact& c : all_)
        if (c.xtarnId == id) return c;
    StartContact unknown;
    unknown.xtarnId = unknown.displayName = id;
    return unknown;
}

// Builds the carousel's people and their groups as parallel lists: topUser_[i] goes with
// listFriendsFromTop_[i]. With stored friends own, A, B and members everyone, gA, gB, item 2 is B
// and brings up gB.
void ImageConTactViewController::finishReloadBuddyList() {
    topUser_ = {host_->ownContact()};
    listFriendsFromTop_ = {all_};
    if (loadSmartBuddyList_) {
        if (const auto stored = meetings::loadRanking(host_->profile())) {
            // Slot 0 is skipped here and in the members below, because it was just filled with the
            // current own contact and contact list.
            for (size_t i = 1; i < stored->topFriends.size(); ++i)
                topUser_.push_back(contactWithId(stored->topFriends[i]));
            for (size_t g = 1; g < stored->members.size(); ++g) {
                std::vector<StartContact> members;
                for (const std::string& id : stored->members[g])
                    members.push_back(contactWithId(id));
                listFriendsFromTop_.push_back(std::move(members));
            }
        }
    }
    reloadCarousel();
}

void ImageConTactViewController::reloadCarousel() {
    std::vector<std::shared_ptr<ui::View>> items;
    for (size_t i = 0; i < topUser_.size(); ++i) {
        auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        button->setFrame(ui::Rect(0, 0, 80, 80));
        // Half of the 80 point side, which makes the button a circle; clipping cuts the picture to
        // it.
        button->setCornerRadius(40);
        button->setClipsToBounds(true);
        button->setBorderWidth(3);
        button->setBorderColor(kGreen);
        button->setBackgroundImage(avatarOf(topUser_[i], "User-Administrator-Blue-icon"));
        button->setTag(int(i));
        button->addTarget(
            *this, [this, i] { buttonTappedAtIndex(i); }, ui::TouchUpInside);
        items.push_back(button);
    }
    carousel_->setItemViews(std::move(items));
    // The label is set here as well as in showGroup, so new items have a name without waiting for
    // the carousel to turn. An index past the list leaves it blank.
    const size_t current = carousel_->currentItemIndex();
    nameVip_->setText(current < topUser_.size() ? topUser_[current].displayName : "");
}

// Brings the group of the carousel's front item into the grid. An empty group leaves the previous
// grid in place, though the name changes.
void ImageConTactViewController::showGroup(size_t index) {
    if (index >= topUser_.size()) return;
    nameVip_->setText(topUser_[index].displayName);
    // Cleared before the list is replaced: the marks are grid positions and would otherwise fall
    // on other people in the new group.
    refreshSelectID();
    if (index < listFriendsFromTop_.size() && !listFriendsFromTop_[index].empty()) {
        listfriends_ = listFriendsFromTop_[index];
        grid_->reloadData();
    }
}

// A tap does one of three things, tried in this order: clear an existing choice, bring the item to
// the front, or choose the whole grid. With item 0 in front and nothing chosen, a first tap on
// item 2 scrolls to it, a second chooses everyone shown, and a third clears the choice.
void ImageConTactViewController::buttonTappedAtIndex(size_t index) {
    if (!selectedIdx_.empty()) {
        refreshSelectID();
        return;
    }
    if (index != carousel_->currentItemIndex()) {
        carousel_->scrollToItemAtIndex(index, true);
        return;
    }
    passListChecked_ = listfriends_;
    for (int p = 0; p < int(listfriends_.size()); ++p)
        selectedIdx_[p] = true;
    grid_->reloadData();
    updateTitle();
}

ui::CollectionViewCellPtr ImageConTactViewController::cellForItemAtIndexPath(ui::CollectionView& view,
                                                                             const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<CellCollectionCell>(
        view.dequeueReusableCell(CellCollectionCell::kReuseIdentifier, ip));
    const int p = ip.item();
    // A position outside the list returns the tile unfilled rather than reading past the end.
    if (!cell || p < 0 || size_t(p) >= listfriends_.size()) return cell;
    const StartContact& c = listfriends_[size_t(p)];
    if (!c.displayName.empty()) cell->name = c.displayName;
    cell->avarta = avatarOf(c, "noavatar_icon_48.png");
    cell->index = p;
    // A reused tile starts again without presence; only directory contacts have one.
    cell->status = c.isXTARNContact ? meetings::tileStatusOfPresence(c.presence) : 1;
    cell->initUI();
    // Reads cell.status to colour the presence line, so it has to follow the assignment of the
    // status.
    setCellSelection(*cell, isSelected(p));
    return cell;
}

// Paints the mark and the presence line on an existing tile, so a single choice needs no reload of
// the grid.
void ImageConTactViewController::setCellSelection(CellCollectionCell& cell, bool selected) {
    cell.setBorderWidth(selected ? 1.7 : 0);
    cell.setBorderColor(kSelectedBlue);
    cell.scrollLabel()->setBackgroundColor(selected ? kSelectedBlue : kDarkGrey);
    cell.scrollLabel()->setTextColor(ui::Color::white());
    // Status 0 gives a green line, 3 a red one, 2 and 4 an orange one. Any other value, such as
    // the 1 of a contact outside the directory, hides the line.
    const bool line = cell.status == 0 || cell.status == 2 || cell.status == 3 || cell.status == 4;
    cell.statusLine()->setHidden(!line);
    if (line)
        cell.statusLine()->setBackgroundColor(cell.status == 0 ? kGreen : cell.status == 3 ? kRed : kOrange);
}

void ImageConTactViewController::didSelectItemAtIndexPath(ui::CollectionView& view, const ui::IndexPath& ip) {
    // The grid's own selection is dropped at once, so the next tap on the same tile arrives here
    // again. What is chosen is kept in selectedIdx_.
    view.deselectItemAtIndexPath(ip, false);
    if (isSelected(ip.item()))
        deselectPosition(ip.item());
    else
        selectPosition(ip.item());
}

// Adds the position and the contact together. A position already marked is refused, so a contact
// is not added twice for the same tile.
void ImageConTactViewController::selectPosition(int p) {
    if (p < 0 || size_t(p) >= listfriends_.size() || isSelected(p)) return;
    selectedIdx_[p] = true;
    passListChecked_.push_back(listfriends_[size_t(p)]);
    // The grid may have no tile for this position at the moment; cellForItemAtIndexPath then
    // paints the mark from isSelected when it builds one.
    if (auto* cell =
            dynamic_cast<CellCollectionCell*>(grid_->cellForItemAtIndexPath(ui::IndexPath::forItem(p, 0))))
        setCellSelection(*cell, true);
    updateTitle();
}

// passListChecked_ is in the order of choosing, not of the grid, so the contact is found by its
// id. After choosing positions 5 and then 2, unchoosing 2 removes the second entry.
void ImageConTactViewController::deselectPosition(int p) {
    if (!selectedIdx_.erase(p)) return;
    if (p >= 0 && size_t(p) < listfriends_.size()) {
        const std::string id = listfriends_[size_t(p)].xtarnId;
        const auto it = std::find_if(passListChecked_.begin(), passListChecked_.end(),
                                     [&](const StartContact& c) { return c.xtarnId == id; });
        if (it != passListChecked_.end()) passListChecked_.erase(it);
    }
    if (auto* cell =
            dynamic_cast<CellCollectionCell*>(grid_->cellForItemAtIndexPath(ui::IndexPath::forItem(p, 0))))
        setCellSelection(*cell, false);
    updateTitle();
}

// Redraws the grid just when there were marks to remove, so a caller that changes the list must
// reload it itself.
void ImageConTactViewController::refreshSelectID() {
    if (!selectedIdx_.empty()) {
        selectedIdx_.clear();
        passListChecked_.clear();
        grid_->reloadData();
    }
    updateTitle();
}

void ImageConTactViewController::updateTitle() {
    setTitle(meetings::startTitle(passListChecked_.size()));
    // The button does not exist before viewDidLoad.
    if (btnAction_) btnAction_->setEnabled(!passListChecked_.empty());
}

void ImageConTactViewController::refreshList() {
    loadContact();
    refreshSelectID();
    // Needed even after refreshSelectID, which does not reload the grid when nothing was chosen.
    grid_->reloadData();
}

// The target is the tile's final position, counted after it has been taken out. Moving 0 to 2 in
// A, B, C, D leaves B, C, D after the erase and B, C, A, D after the insert. Positions outside the
// list are refused, including one just past the end.
void ImageConTactViewController::moveTile(int from, int to) {
    const int n = int(listfriends_.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    // A copy, because the erase below destroys the element.
    StartContact moved = listfriends_[size_t(from)];
    listfriends_.erase(listfriends_.begin() + from);
    listfriends_.insert(listfriends_.begin() + to, moved);
    // The marks follow the people, the moved one and those it pushed aside; the choice stays.
    selectedIdx_.clear();
    // The marks are rebuilt from the ids in passListChecked_, which the move does not touch.
    for (int p = 0; p < n; ++p) {
        const std::string& id = listfriends_[size_t(p)].xtarnId;
        if (std::any_of(passListChecked_.begin(), passListChecked_.end(),
                        [&](const StartContact& c) { return c.xtarnId == id; }))
            selectedIdx_[p] = true;
    }
    grid_->reloadData();
    // The order is kept as display names, the same key loadContact hands to dragOrder.
    std::vector<std::string> names;
    for (const StartContact& c : listfriends_)
        names.push_back(c.displayName);
    meetings::storeDragOrder(host_->profile(), names);
}

// Builds the menu from the current choice. The row order is a contract with touchEvent: 0 meeting,
// 1 chat, 2 audio call, 3 video call. Rows 1 to 3 are there for a single contact, and titles and
// images must stay in step.
void ImageConTactViewController::Action() {
    stackMenu_.reset();
    if (passListChecked_.empty()) return;
    std::vector<std::string> titles{ui::localized("Invite to MCU conference")};
    std::vector<ui::Image> images{ui::Image::icon("x-office-calendar-symbolic", 24)};
    if (passListChecked_.size() == 1) {
        titles.insert(titles.end(),
                      {ui::localized("Chat"), ui::localized("Audio Call"), ui::localized("Video Call")});
        images.insert(images.end(), {ui::Image::icon("mail-unread-symbolic", 24),
                                     ui::Image::icon("call-start-symbolic", 24),
                                     ui::Image::icon("camera-web-symbolic", 24)});
    }
    stackMenu_ = StackMenu::create(titles, images, ui::Point{253, 65}, view(), 40, 4);
    stackMenu_->setTag(passListChecked_.size() == 1 ? 1 : 2);
    stackMenu_->setParentID(this);
    // The callback does nothing, as the choice of a row is acted on in touchEvent.
    stackMenu_->show([](int) {});
}

// Carries out a menu row for the contacts chosen at that moment; with none chosen it does nothing.
void ImageConTactViewController::touchEvent(int index) {
    if (passListChecked_.empty()) return;
    switch (index) {
    case 0: {
        std::vector<std::pair<std::string, std::string>> people;
        // People without a number are left out, so three chosen with one lacking a number submit
        // two.
        for (const StartContact& c : passListChecked_)
            if (!c.mainNumber.empty()) people.emplace_back(c.displayName, c.mainNumber);
        host_->submitMeeting(people);
        break;
    }
    case 1:
        if (passListChecked_.size() == 1) host_->openChat(passListChecked_[0].xtarnId);
        break;
    case 2:
    case 3:
        // Both call rows end here, and row 3 alone asks for video. Without a number no call is
        // made.
        if (!passListChecked_[0].mainNumber.empty()) host_->call(passListChecked_[0].mainNumber, index == 3);
        break;
    default:
        break;
    }
}

// Toggles the tiles that stroke_ reports, through the same two methods as a tap, so positions,
// contacts and title stay in step. The start of a stroke also hides the tip.
void ImageConTactViewController::handleGesture(ui::GestureRecognizer& pan) {
    if (pan.state() == ui::GestureState::Began && tip_) tip_->hide();
    stroke_.follow(pan, *grid_, [this](int item) {
        if (isSelected(item))
            deselectPosition(item);
        else
            selectPosition(item);
    });
}

// One chosen contact gets a video call, or nothing if there is no number; two or more go the way
// of menu row 0, a submitted meeting.
void ImageConTactViewController::callMCU() {
    if (passListChecked_.empty()) return;
    if (passListChecked_.size() == 1) {
        if (!passListChecked_[0].mainNumber.empty()) host_->call(passListChecked_[0].mainNumber, true);
        return;
    }
    touchEvent(0);
}

} // namespace zavrel::screens
