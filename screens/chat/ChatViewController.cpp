/*
 * Runs one conversation's screen and keeps its bubbles, text box, typing label, schedule mode and
 * seen marks in step with the host. list_ holds the messages; changes that add or remove rows
 * recompute showDates_ and reload the table, which lays out each row from list_.visible(). Sending
 * goes through decideSend() to the host, and unsent text is stored as a draft when the screen
 * goes. Seen marks need isSeenByUser(), and placing_ holds them back while the table is being
 * moved. loadView() has to run before the appearing and layout methods, which use its views
 * unchecked.
 */
#include "screens/chat/ChatViewController.h"

#include "platform/ui/Alert.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatRow.h"
#include "screens/chat/ChatStyle.h"
#include "screens/chat/ChatTitle.h"
#include "screens/chat/EmoticonTableStore.h"
#include "screens/chat/VoiceNoteButton.h"
#include "screens/chat/WholeTextViewController.h"

namespace zavrel::screens::chat {

namespace {

constexpr double footerHeight = 44;
constexpr double typingLabelY = 505; // no on-screen keyboard on the desktop: the label stays here
constexpr double emoticonBarHeight = 215;

// Cuts at the first "<sender>" and drops everything after it, so "Hi<sender>Bob" gives "Hi". A
// text that begins with the marker becomes empty.
std::string withoutSenderMarker(std::string text) {
    if (const size_t at = text.find("<sender>"); at != std::string::npos) text.resize(at);
    return text;
}

// An empty text is blank too, since the search then finds nothing. Only these four characters
// count, so a lone no-break space is not blank.
bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

ChatViewController::ChatViewController(ChatHost& host) : measured_(bubbleTextMeasure()), host_(host) {}

// The table and text view are shared and may outlive this object, so their pointers back to it are
// cleared; otherwise they could call a delegate that is gone. The room and call helpers, which
// hold a reference to this screen, go first.
ChatViewController::~ChatViewController() {
    room_.reset();
    calls_.reset();
    if (typingTimer_) typingTimer_->invalidate();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    if (textView_) textView_->setDelegate(nullptr);
}

bool ChatViewController::isGroupChat() const {
    return isRoomParty(list_.remoteParty());
}

// Asks the host at each call and caches nothing, so refreshTitle() is enough after a contact or
// room was renamed. A missing contact is passed on as an empty name, which makes
// oneToOneChatTitle() fall back to the party.
std::string ChatViewController::title() {
    const std::string& party = list_.remoteParty();
    if (isGroupChat()) return roomChatTitle(host_.roomSubject(party), host_.roomParticipants(party));
    const auto contact = host_.contactFor(party);
    return oneToOneChatTitle(party, contact ? contact->displayName : std::string(),
                             contact ? contact->mainNumber : std::string());
}

void ChatViewController::refreshTitle() {
    navigationItem().setTitle(title());
}

// The list takes the party first, because title() and isGroupChat() read it from there. Without a
// window nothing is loaded yet; viewWillAppear() does that. A party set before loadView() still
// reaches room_, since loadView() calls bound() itself.
void ChatViewController::setRemoteParty(const std::string& party) {
    list_.setRemoteParty(party);
    navigationItem().setTitle(title());
    if (room_) room_->bound();
    if (isViewLoaded() && view()->window()) refreshDataAndReload();
}

// Subviews added later lie above earlier ones, which puts the typing label and the schedule bar
// over the table. media_ must exist before installVoiceNotes(), and room_ and calls_ are created
// only after setView(), with the root handed to their viewDidLoad().
void ChatViewController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::white());
    tableView_ = std::make_shared<ui::TableView>(
        ui::Rect(0, 0, bounds.width(), bounds.height() - footerHeight), ui::TableViewStyle::Plain);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(tableView_);
    // A tap on the conversation puts away what covers its bottom; the bubbles still get their taps.
    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::tiedTo(*this, [this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Ended && !tableView_->isEditing()) dismissKeyboard();
    }));
    tap->setCancelsTouchesInView(false);
    tap->setDelegate(this);
    tableView_->addGestureRecognizer(tap);

    footer_ =
        std::make_shared<ui::View>(ui::Rect(0, bounds.height() - footerHeight, bounds.width(), footerHeight));
    footer_->setBackgroundColor(ui::Color::groupTableBackground());
    // The attachment menu's button, left of the text.
    menuButton_ = std::make_shared<ui::Button>(ui::Rect(6, 6, 32, 32), ui::ButtonType::System);
    menuButton_->setTitle("+");
    menuButton_->setTitleFont(ui::Font::systemFont(26));
    menuButton_->addTarget(
        *this, [this] { chooseAction(); }, ui::TouchUpInside);
    footer_->addSubview(menuButton_);
    // media_ asks through these callbacks when it needs a value, so a new party or date needs no
    // message to it. They capture this, which holds because media_ is owned by this object.
    ChatMediaController::Screen chat;
    chat.party = [this] { return list_.remoteParty(); };
    chat.room = [this] { return isGroupChat(); };
    chat.scheduleMode = [this] { return scheduleMode_; };
    chat.selectedDate = [this] { return selectedDate_; };
    chat.refresh = [this](int64_t id) { refreshShow(id); };
    chat.showSchedule = [this] { showSchedule(); };
    media_ = std::make_unique<ChatMediaController>(*this, host_, std::move(chat));
    textView_ = std::make_shared<ui::TextView>();
    // Leaves room for the menu button on the left and the send button on the right: at a width of
    // 320 the box runs from 42 to 250, 6 points short of the button at 256.
    textView_->setFrame(ui::Rect(42, 6, bounds.width() - 112, 32));
    textView_->setCornerRadius(8);
    textView_->setDelegate(this);
    footer_->addSubview(textView_);
    // One button both sends text and records voice notes. The callback given to
    // installVoiceNotes() reads recordMode_ when it is asked, so setRecordMode() alone switches
    // between the two; send() stops at a blank text.
    auto sendButton = std::make_shared<VoiceNoteButton>(ui::Rect(bounds.width() - 64, 6, 58, 32));
    buttonSend_ = sendButton;
    buttonSend_->setTitle(ui::localized("Send"));
    buttonSend_->addTarget(
        *this, [this] { send(); }, ui::TouchUpInside);
    media_->installVoiceNotes(*sendButton, [this] { return recordMode_; });
    footer_->addSubview(buttonSend_);
    root->addSubview(footer_);

    typingLabel_ = std::make_shared<ui::Label>();
    typingLabel_->setFrame(ui::Rect(0, typingLabelY, bounds.width(), 20));
    typingLabel_->setTextColor(ui::Color::darkGray());
    typingLabel_->setTextAlignment(ui::TextAlignment::Center);
    typingLabel_->setFont(ui::Font::italicSystemFont(12));
    typingLabel_->setHidden(true);
    root->addSubview(typingLabel_);

    scheduleBar_ = std::make_shared<ui::Button>(ui::Rect(0, 0, bounds.width(), 35));
    scheduleBar_->setBackgroundColor(ui::Color::orange());
    scheduleBar_->setTitleFont(ui::Font::systemFont(12));
    scheduleBar_->setTitle("Schedule mode, click this to cancel!");
    scheduleBar_->setAlpha(0.7);
    scheduleBar_->setTag(kScheduleBarTag);
    scheduleBar_->setHidden(true);
    scheduleBar_->addTarget(
        *this, [this] { showScheduleSMS(); }, ui::TouchUpInside);
    root->addSubview(scheduleBar_);

    emoticonBar_ = std::make_shared<ui::View>(
        ui::Rect(0, bounds.height() - emoticonBarHeight, bounds.width(), emoticonBarHeight));
    emoticonBar_->setBackgroundColor(ui::Color::white());
    emoticonBar_->setHidden(true);
    root->addSubview(emoticonBar_);
    // In a navigation controller the view is shorter than the screen: the table gives up the height,
    // what sits at the bottom stays there.
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    for (const auto& bottom :
         std::initializer_list<std::shared_ptr<ui::View>>{footer_, typingLabel_, emoticonBar_})
        bottom->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    setView(root);
    loadListEmotions();
    room_ = std::make_unique<ChatRoomController>(*this, groupHost_);
    room_->viewDidLoad(*root);
    room_->bound();
    installEditButtons();
    calls_ = std::make_unique<ChatCallController>(*this, callActions_);
    // calls_ did not exist until now, so the shownInCall_ value kept so far is handed over here,
    // before its viewDidLoad().
    calls_->setHideACT(shownInCall_);
    calls_->setRTCButtonShow(shownInCall_);
    calls_->viewDidLoad(*root);
    showMenuBarAction();
    ui::observe(*this, "UIApplicationWillEnterForegroundNotification", [this] { readOnReturn(); });
    // A window that covered the chat (a call's page) went: the chat is in sight again.
    ui::observe(*this, ui::WindowDidBecomeHiddenNotification, [this] { readOnReturn(); });
}

// The page must be on screen, the application not in the background and no other window in front.
// An inactive application still passes, and so does a view that has no window yet, which leaves
// the answer to isOnScreen().
bool ChatViewController::isSeenByUser() const {
    if (!isOnScreen() ||
        ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Background)
        return false;
    const ui::Window* window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    return !window || !window->isCoveredByAnotherWindow();
}

// Messages that came while the chat was out of sight were left unseen, so they are caught up here.
// readConversation() checks for itself whether the chat can be seen; the question about the note
// needs its own check.
void ChatViewController::readOnReturn() {
    readConversation();
    if (isSeenByUser()) media_->askAboutInterruptedNote();
}

void ChatViewController::seeRowsInSight() {
    for (const ui::IndexPath& ip : tableView_->indexPathsForVisibleRows())
        seeRow(static_cast<size_t>(ip.row));
}

void ChatViewController::seeRow(size_t row) {
    if (row >= list_.visible().size()) return;
    // A copy, because markSeen() changes the list and a reference into visible() might not survive
    // that.
    const ChatMessage m = list_.visible()[row];
    // The host is told only when markSeen() returns true, so drawing a row again does not have to
    // report it again. The flag is true in a one-to-one chat, where the sender gets the
    // "displayed" answer, and false in a room.
    if (list_.markSeen(m.id)) host_.markSeen(m, !isGroupChat());
}

bool ChatViewController::hasNamedContact() {
    const auto contact = host_.contactFor(list_.remoteParty());
    return contact && !contact->displayName.empty();
}

void ChatViewController::loadListEmotions() {
    emoticons_ = loadEmoticonTable(emoticonTablePath());
    for (size_t j = 0; j < emoticons_.size(); ++j) {
        auto button = std::make_shared<ui::Button>(emoticonButtonFrame(int(j)));
        // Tags count from 200, so the button of table entry 3 carries 203. The tap itself goes by
        // the captured index, not by the tag.
        button->setTag(200 + int(j));
        button->setBackgroundImage(ui::Image::named(emoticons_[j].image));
        button->addTarget(
            *this, [this, j] { iconSelected(j); }, ui::TouchUpInside);
        emoticonBar_->addSubview(button);
    }
}

// The code is appended at the end of the text, wherever the cursor stands. textViewDidChange() is
// then called by hand, so the length limit, the composing notice and the footer's height treat an
// emoticon like typed text.
void ChatViewController::iconSelected(size_t index) {
    if (index >= emoticons_.size()) return;
    textView_->setText(textView_->text() + emoticons_[index].code);
    textViewDidChange(*textView_);
}

void ChatViewController::viewWillLayoutSubviews() {
    // Only a new size leads to a layout; passes with the same size leave the frames alone. The
    // size is stored before layoutFooter() runs, so a pass set off by its own setFrame() calls
    // ends here.
    if (lastLaidOut_ == view()->bounds().size) return;
    lastLaidOut_ = view()->bounds().size;
    layoutFooter();
}

// Stacks from the bottom up: the emoticon bar if it shows, the footer at its current height, the
// table in what is left. Keeping the footer's height preserves a text box that has grown. In a
// view 500 high with a 44-point footer the table ends at 456, or at 241 with the bar shown.
void ChatViewController::layoutFooter() {
    const ui::Rect bounds = view()->bounds();
    emoticonBar_->setFrame(
        ui::Rect(0, bounds.height() - emoticonBarHeight, bounds.width(), emoticonBarHeight));
    const double barTop = emoticonBar_->isHidden() ? bounds.height() : bounds.height() - emoticonBarHeight;
    const double height = footer_->frame().height();
    footer_->setFrame(ui::Rect(0, barTop - height, bounds.width(), height));
    // Below "Return To Call" while it shows.
    const double top = calls_ && calls_->isRTCButtonShown() ? ChatCallController::kRTCHeight : 0;
    tableView_->setFrame(ui::Rect(0, top, bounds.width(), barTop - height - top));
}

void ChatViewController::setRecordMode() {
    const bool pushToTalk = groupHost_ && groupHost_->pushToTalk().hasSession;
    const bool inCall = shownInCall_ || (calls_ && calls_->isRTCButtonShown());
    // The microphone needs a blank box and neither a push-to-talk session nor a call.
    // resizeTextView() calls this first, so the mode follows each change of the text. Clearing the
    // title when the image is set, and the reverse, keeps the button from showing both.
    recordMode_ = !pushToTalk && !inCall && blank(textView_->text());
    if (recordMode_) {
        buttonSend_->setTitle("");
        ui::Image mic = ui::Image::named("RC48.png");
        // Without the bundled picture a named icon is used, or the button would have neither
        // picture nor title.
        if (mic.isNull()) mic = ui::Image::icon("audio-input-microphone-symbolic", 24);
        buttonSend_->setImage(mic);
    } else {
        buttonSend_->setImage(ui::Image());
        buttonSend_->setTitle(ui::localized("Send"));
    }
}

void ChatViewController::resizeTextView() {
    setRecordMode();
    // The editor's frame takes a few points of the view's height: without them a scroll bar shows.
    constexpr double editorFrame = 4;
    const auto frames =
        resizeFooter(footer_->frame(), textView_->frame(), tableView_->frame(),
                     textView_->contentSize().height + editorFrame, textView_->text().empty());
    // No result means the frames stay as they are. Returning here also skips the scroll, so typing
    // that does not resize the box leaves the reader's place in the list alone.
    if (!frames) return;
    footer_->setFrame(frames->footer);
    textView_->setFrame(frames->textView);
    tableView_->setFrame(frames->table);
    // Both buttons keep to the footer's lower edge, 32 points high with 6 below: y is 6 in a
    // 44-point footer and 42 in one of 80. They stay level with the last line while the box grows.
    buttonSend_->setFrame(ui::Rect(buttonSend_->frame().x(), frames->footer.height() - 38,
                                   buttonSend_->frame().width(), buttonSend_->frame().height()));
    menuButton_->setFrame(ui::Rect(6, frames->footer.height() - 38, 32, 32));
    scrollToBottom();
}

void ChatViewController::showFootEmotionBar(bool show) {
    // The bar at the bottom, the footer right above it, the table down to the footer.
    emoticonBar_->setHidden(!show);
    // layoutFooter() reads the hidden flag to place the footer and the table, so the flag has to
    // be set before this call.
    layoutFooter();
    if (show) scrollToBottom();
}

void ChatViewController::dismissKeyboard() {
    textView_->resignFirstResponder();
    if (menuShown_) showFootMenuBar(false);
    // Ending the editing can already have hidden the bar through textViewDidEndEditing(). This
    // covers the case where the box was not being edited.
    if (!emoticonBar_->isHidden()) showFootEmotionBar(false);
}

void ChatViewController::showEmotiionBar() {
    showFootEmotionBar(emoticonBar_->isHidden());
}

// viewWillAppear() reads the draft under this key and viewWillDisappear() writes it. The key is
// built from the own name and the contact's data at the time of the call, so a stored draft is
// found again only while these give the same key.
std::string ChatViewController::draftKey() {
    const auto contact = host_.contactFor(list_.remoteParty());
    std::optional<RowContact> row;
    if (contact) row = RowContact{contact->displayName, false};
    return chatDraftKey(host_.ownDisplayName(), row, contact ? contact->mainNumber : std::string(),
                        list_.remoteParty());
}

std::string ChatViewController::scheduleStoreKey() {
    const auto contact = host_.contactFor(list_.remoteParty());
    return scheduleKey(contact ? contact->mainNumber : std::string(), list_.remoteParty());
}

// Leaves selectedDate_ as it is: after schedule mode is cancelled, showSchedule() still offers the
// last date as long as it lies ahead. An empty title gives the standard cancel text.
void ChatViewController::setScheduleBar(bool on, const std::string& barTitle) {
    scheduleMode_ = on;
    scheduleBar_->setTitle(barTitle.empty() ? "Schedule mode, click this to cancel!" : barTitle);
    // At the top of the view (under the navigation bar), or under "Return To Call" inside a call.
    const double top = calls_ && calls_->isRTCButtonShown() ? ChatCallController::kRTCHeight : 0;
    scheduleBar_->setFrame(ui::Rect(0, top, view()->bounds().width(), 35));
    scheduleBar_->setHidden(!on);
    // The menu offers Location only outside schedule mode.
    if (menuBar_) showMenuBarAction();
}

// The order counts. Text and schedule come back first, because the footer's height decides how
// much table is left to scroll in; then the list is loaded and placed, and only after that is the
// conversation marked as read.
void ChatViewController::viewWillAppear(bool) {
    navigationItem().setTitle(title());
    avatars_.clear();  // pictures may have changed meanwhile
    measured_.clear(); // the list is read again
    // True on the first appearance, and again after loadMore() reported that everything is listed
    // and the control was taken away below.
    if (!refresh_) {
        refresh_ = std::make_shared<ui::RefreshControl>();
        refresh_->attachTo(*tableView_);
        refresh_->addTarget(
            *this,
            [this] {
                // Older messages are already loaded: the page grows at once.
                const bool all = list_.loadMore();
                refresh_->endRefreshing();
                // Older rows push the present ones down, and showDates_ is indexed by row, so it
                // has to be recomputed before the reload or date headers would land on the wrong
                // messages.
                showDates_ = list_.showDates([this](double s) { return host_.dayText(s); });
                tableView_->reloadData();
                if (all) {
                    refresh_->removeFromSuperview();
                    refresh_.reset();
                }
            },
            ui::ValueChanged);
    }
    textView_->setText(host_.storedText(draftKey()));
    resizeTextView();
    // A room reads no stored schedule, which matches viewWillDisappear(), where none is stored for
    // it.
    const ScheduleState schedule =
        restoreSchedule(isGroupChat() ? std::string() : host_.storedText(scheduleStoreKey()), isGroupChat());
    selectedDate_ = schedule.selectedDate;
    setScheduleBar(schedule.on, schedule.barTitle);
    {
        // Placed at its bottom (or its search hit) before any row of it counts as in sight.
        const bool placing = placing_;
        // The former value is saved and put back, not simply cleared, because scrollToBottom()
        // does the same inside this block; clearing it there would end the placing too early.
        placing_ = true;
        refreshDataAndReload();
        scrollToBottom();
        placing_ = placing;
    }
    // The search hit placed this page once; a later reset of the history reads the newest again.
    strSearch_.clear();
    if (room_) room_->viewWillAppear();
    if (calls_) calls_->viewWillAppear();
    showMenuBarAction();
    tellOnScreen();
    readConversation();
}

void ChatViewController::readConversation() {
    // On screen the conversation is read, not only the rows in sight: the rest above them and before the
    // page would leave the list and the badges counting forever. Only a row in sight says "displayed".
    if (!isSeenByUser()) return;
    // Rows in sight are marked first, the way seeRow() does it, so that the loop below is left
    // with the messages that are out of sight.
    seeRowsInSight();
    // Collected before marking, because markSeen() and markRead() change the list that would
    // otherwise be walked at the same time.
    std::vector<ChatMessage> unseen;
    for (const ChatMessage& m : list_.messages())
        if (!m.seen) unseen.push_back(m);
    for (const ChatMessage& m : unseen) {
        // In a room an unseen message is marked seen without an answer to its sender. In a
        // one-to-one chat it is only marked read, which leaves the "displayed" answer for the
        // moment its row comes into sight.
        if (isGroupChat()) {
            if (list_.markSeen(m.id)) host_.markSeen(m, false);
        } else if (list_.markRead(m.id)) {
            host_.markRead(m);
        }
    }
}

void ChatViewController::setPageInView(bool inView) {
    pageInView_ = inView;
    tellOnScreen();
}

// Called from several places, but the observer hears only of a change. The new state is stored
// before the call, so an observer that leads back here is not told twice.
void ChatViewController::tellOnScreen() {
    const bool on = isOnScreen();
    if (on == toldOnScreen_) return;
    toldOnScreen_ = on;
    if (onScreenObserver_) onScreenObserver_(*this, on);
}

void ChatViewController::screenInterrupted() {
    // media_ exists only once loadView() has run, and an interruption may come before that.
    if (media_) media_->stopPlayback();
    if (media_) media_->interruptRecording();
    if (menuShown_) showFootMenuBar(false);
}

void ChatViewController::viewDidAppear(bool) {
    if (isSeenByUser()) media_->askAboutInterruptedNote();
}

void ChatViewController::viewWillDisappear(bool) {
    tellOnScreen();
    if (shareMode_) enableShareMode(false);
    typingLabel_->setHidden(true);
    // An empty text is stored as well; otherwise a draft that was sent or deleted would come back
    // at the next appearance.
    host_.storeText(draftKey(), textView_->text());
    if (!isGroupChat()) host_.storeText(scheduleStoreKey(), scheduleStoredText(scheduleMode_, selectedDate_));
    strSearch_.clear();
}

// Reads the host's events afresh, with a pending search text to choose the page. showDates_ must
// be renewed before the reload, since layoutFor() looks it up by row.
void ChatViewController::refreshDataAndReload() {
    list_.load(host_.chatEvents(), strSearch_);
    showDates_ = list_.showDates([this](double s) { return host_.dayText(s); });
    tableView_->reloadData();
}

void ChatViewController::scrollToBottom() {
    const int rows = static_cast<int>(list_.visible().size());
    if (rows == 0) return;
    // The rows drawn where the list stood before it moves were never in sight.
    const bool placing = placing_;
    placing_ = true;
    // The table has to know the current number of rows before it is sent to one of them. With 20
    // messages the target is row 19, or row 0 when scrollsToTop() asks for the top.
    tableView_->reloadData();
    if (list_.scrollsToTop())
        tableView_->scrollToRowAtIndexPath(ui::IndexPath{0, 0}, ui::TableViewScrollPosition::Top, false);
    else
        tableView_->scrollToRowAtIndexPath(ui::IndexPath{0, rows - 1}, ui::TableViewScrollPosition::Bottom,
                                           false);
    placing_ = placing;
    // Only the outermost placing marks rows. When viewWillAppear() calls this, placing_ is still
    // true here and readConversation() does the marking at the end.
    if (!placing_ && isSeenByUser()) seeRowsInSight();
}

// Type 0 adds a message, 1 removes one, 2 and 3 refresh one, and from 4 up the whole list is read
// again. event may be null; only the types from 4 up do anything without it.
void ChatViewController::onHistoryEvent(int type, const ChatMessage* event) {
    if (type == 2 || type == 3) {
        // A receipt or a transfer changed a listed message: its bubble shows the new status.
        if (event) media_->forget(event->id);
        // media_ forgets the message before the reload asks it to fill the bubble again.
        // showDates_ is not recomputed on this path, so an update has to leave the message's day
        // unchanged.
        if (event && list_.update(*event)) tableView_->reloadData();
        return;
    }
    if (type >= 4) {
        refreshDataAndReload();
        scrollToBottom();
        readConversation();
        return;
    }
    // A message with none of the mask's bits is not for this list. The test stands below the
    // branches for type 2 and up, which therefore run whatever the media type.
    if (!event || (event->mediaType & chatMediaMask) == 0) return;
    if (type == 1) {
        if (list_.remove(event->id)) {
            showDates_ = list_.showDates([this](double s) { return host_.dayText(s); });
            tableView_->reloadData();
        }
        return;
    }
    // When add() returns false, nothing is redrawn and the list stays where it is. An added
    // message moves the list even if the reader had scrolled up.
    if (type == 0 && list_.add(*event)) {
        showDates_ = list_.showDates([this](double s) { return host_.dayText(s); });
        tableView_->reloadData();
        scrollToBottom();
        readConversation();
    }
}

// Takes the newer version of one message from the host's events, found by id; an unknown id
// changes nothing. media_ comes here through the refresh callback set in loadView().
void ChatViewController::refreshShow(int64_t id) {
    for (const ChatMessage& m : host_.chatEvents())
        if (m.id == id) {
            media_->forget(id);
            list_.update(m);
            tableView_->reloadData();
            return;
        }
}

void ChatViewController::chatStateChanged(bool composing, const std::string& room,
                                          const std::string& sender) {
    // In a room the notice must name this room and come from somebody else; in a one-to-one chat
    // it must name no room and come from the party. Without the room test, a contact typing in
    // some room would show as typing here.
    const bool counts = isGroupChat() ? room == list_.remoteParty() && sender != host_.ownId()
                                      : room.empty() && sender == list_.remoteParty();
    const double now = host_.now();
    // The state before and after the notice is read with the same time, so a change from hidden to
    // shown can only come from the notice itself.
    const bool wasShown = typing_.shown(now);
    typing_.chatState(composing, counts, sender, now);
    const bool shown = typing_.shown(now);
    typingLabel_->setText(typing_.text());
    typingLabel_->setHidden(!shown);
    if (shown && !wasShown) {
        // A timer left from an earlier showing would hide the label too soon.
        if (typingTimer_) typingTimer_->invalidate();
        typingTimer_ = foundation::Timer::scheduledTimer(
            TypingLabel::kShownSeconds, false,
            ui::tiedTo(*this, [this](foundation::Timer&) { typingLabel_->setHidden(true); }));
    }
}

void ChatViewController::sendState(const std::optional<std::string>& state) {
    if (state) host_.sendChatState(list_.remoteParty(), *state, isGroupChat());
}

void ChatViewController::textViewDidChange(ui::TextView& view) {
    // The text after the change is what the limit reads, so a long paste is cut too.
    const LimitedText limited = limitText(view.text());
    if (limited.tooLong) {
        view.setText(limited.text);
        auto alert = ui::AlertView::create(
            ui::localized("Note"), "The text you input is too long. Do you want to send after reduce?",
            nullptr, "Cancel", {"Yes"});
        alert->setTag(1);
        alert->show();
    }
    // Reads the text again, so after a cut the notice and the footer's height both go by the
    // shortened text.
    sendState(notices_.textChanged(view.text(), host_.now()));
    resizeTextView();
}

// Nothing is refused beforehand; textViewDidChange() applies the length limit once the change is
// made.
bool ChatViewController::shouldChangeTextInRange(ui::TextView&, ui::Range, const std::string&) {
    return true;
}

void ChatViewController::textViewDidEndEditing(ui::TextView&) {
    sendState(notices_.paused());
    if (!emoticonBar_->isHidden()) showFootEmotionBar(false);
}

// The box is emptied only after the host has taken the message, and each earlier return leaves the
// text in it. A blank text ends here without an alert, but the paused notice has gone out by then.
void ChatViewController::send() {
    sendState(notices_.paused());
    const std::string text = textView_->text();
    if (blank(text)) return;
    const SendDecision d = decideSend(text, scheduleMode_, selectedDate_, isGroupChat(), host_.now());
    if (!d.alert.empty()) {
        ui::AlertView::create("", ui::localized(d.alert), nullptr, "OK")->show();
        return;
    }
    if (!host_.sendText(list_.remoteParty(), text, d.schedule)) {
        // Kept nowhere, so sent nowhere: the text stays in the box for another try, and the person
        // hears why.
        std::string why = ui::localized("The message could not be stored in the data folder %@, so it was "
                                        "not sent. Its text stays in the box to send again.");
        const std::string folder = host_.dataFolder();
        // A translation may lack the placeholder; it is then shown unchanged.
        if (const size_t at = why.find("%@"); at != std::string::npos) {
            // Without a folder to name, the blank before the placeholder goes with it.
            const bool dropBlank = folder.empty() && at > 0 && why[at - 1] == ' ';
            // With an empty folder, "folder %@, so" becomes "folder, so": the cut starts one
            // character earlier and takes three characters, not two.
            why.replace(dropBlank ? at - 1 : at, dropBlank ? 3 : 2, folder);
        }
        ui::AlertView::create(ui::localized("Message Not Sent"), why, nullptr, "OK")->show();
        return;
    }
    textView_->setText("");
    resizeTextView();
}

void ChatViewController::dateWasSelected(double seconds) {
    textView_->resignFirstResponder();
    selectedDate_ = seconds;
    setScheduleBar(true, scheduleBarTitle(selectedDate_));
}

// Works as a switch. When on, it cancels the mode; when off, it only opens the picker, and the
// mode starts once dateWasSelected() receives a date.
void ChatViewController::showScheduleSMS() {
    if (scheduleMode_) {
        textView_->resignFirstResponder();
        setScheduleBar(false, {});
        return;
    }
    showSchedule();
}

// True only for a chosen date strictly later than now; without a date it is false.
bool ChatViewController::TrackCurrentTime() {
    return selectedDate_ && *selectedDate_ > host_.now();
}

void ChatViewController::showSchedule() {
    if (isGroupChat()) return; // rooms have no schedule mode
    // The picker starts four minutes ahead, so the offered time has not passed by the time it is
    // confirmed. With now at 1000 a selected 1500 is offered again, while a selected 900 gives way
    // to 1240.
    const double soon = host_.now() + 240;
    const double preselected = TrackCurrentTime() ? *selectedDate_ : soon;
    // A picker that is still open is closed first, or two would stand over each other.
    if (scheduleSheet_) scheduleSheet_->dismissPicker();
    scheduleSheet_ = ui::ActionSheetDatePicker::create(
        "", ui::DatePickerMode::DateAndTime, preselected,
        ui::tiedTo(*this, [this](double date, bool) { dateWasSelected(date); }));
    scheduleSheet_->addCustomButtonWithTitle(ui::localized("Today"), soon);
    scheduleSheet_->setHideCustomButton(true);
    scheduleSheet_->setHideCancel(false);
    scheduleSheet_->showSarnel(*view());
}

void ChatViewController::showAlerScheduleTime() {
    auto sheet = ui::ActionSheet::create(
        ui::localized("The appointment of time has passed. Tap \"Schedule \" to change the time."), nullptr,
        ui::localized("Cancel"), "", {ui::localized("Schedule")});
    sheet->setTag(1011);
    sheet->setPresenter(*this);
    // Index 0 is "Schedule". Any other answer just ends the editing; schedule mode stays on with
    // the old date, so the question returns the next time the box is entered.
    sheet->onClick = ui::tiedTo(*this, [this](int button) {
        if (button == 0)
            showSchedule();
        else
            textView_->resignFirstResponder();
    });
    sheet->showInView(view());
}

// Asked when editing starts, so that a passed time is noticed before the message is typed and not
// only when it is sent.
void ChatViewController::textViewDidBeginEditing(ui::TextView&) {
    if (scheduleMode_ && !TrackCurrentTime()) showAlerScheduleTime();
}

// Returns a layout only for a text with emoticons. layoutFor() takes the bubble's size from it and
// cellForRowAtIndexPath() draws its pieces, so both must go through here to agree. The row must
// exist in visible(); it is not checked.
std::optional<EmoticonTextLayout> ChatViewController::emoticonsFor(size_t row) {
    const std::string text = bubbleText(withoutSenderMarker(list_.visible()[row].text)).text;
    if (text.empty() || !checkEmotions(text, emoticons_)) return std::nullopt;
    return assembleMessage(text, emoticons_,
                           [](const std::string& c) { return ui::measureText(c, style::textFont()); });
}

void ChatViewController::showWholeText(int64_t id) {
    for (const ChatMessage& m : list_.visible())
        if (m.id == id) {
            auto whole = std::make_shared<WholeTextViewController>(withoutSenderMarker(m.text));
            if (auto* nav = navigationController())
                nav->pushViewController(whole, true);
            else
                presentViewController(std::make_shared<ui::NavigationController>(whole), true);
            return;
        }
}

// The table's height and the drawn cell both come from this one method. If they were worked out
// apart, a bubble could be cut off or leave a gap. The row must be within visible(); the two table
// methods check that before calling.
BubbleLayout ChatViewController::layoutFor(size_t row) {
    const ChatMessage& m = list_.visible()[row];
    BubbleMessage b;
    b.status = m.status;
    b.messageStatus = m.messageStatus;
    b.mediaType = m.mediaType;
    b.kind = m.kind;
    b.text = m.text;
    b.content = m.content;
    b.sender = m.sender;
    // A row beyond the end of showDates_ gets no date header.
    b.showDate = row < showDates_.size() && showDates_[row];
    // Compares the host's day texts, not times, so 23:59 and 00:01 count as different days
    // although two minutes apart.
    b.today = host_.dayText(m.start) == host_.dayText(host_.now());
    b.timeText = host_.timeText(m.start);
    b.fullDateText = host_.fullDateText(m.start);
    b.schedule = m.schedule;
    b.mediaUploaded = m.mediaUploaded;
    if (m.schedule > 0) b.scheduleText = formatScheduleTime(m.schedule);
    media_->fillMedia(b, m);
    b.cmdKey = m.cmdKey;
    b.cmdValue = m.cmdValue;
    // The name and the friend state are looked up only for a message with a command key. Without a
    // named contact the bare party stands in for the name, and without actions_ nobody counts as a
    // private friend.
    if (!m.cmdKey.empty()) {
        const auto contact = host_.contactFor(m.remoteParty);
        b.remotePartyDisplayName =
            contact && !contact->displayName.empty() ? contact->displayName : m.remoteParty;
        b.privateFriend = actions_ && actions_->isMyPrivateFriend(m.remoteParty);
    }
    if (isGroupChat() && !m.sender.empty())
        if (const auto contact = host_.contactFor(m.sender)) b.senderName = contact->displayName;
    BubbleFlags flags;
    flags.groupChat = isGroupChat();
    flags.captionMeasure = [](const std::string& text, double width) {
        return ui::measureText(text, ui::Font::systemFont(12), width);
    };
    flags.editing = shareMode_; // room for the check box
    if (m.schedule > 0) flags.scheduleTimer = b.scheduleText;
    if (const auto emoticons = emoticonsFor(row)) {
        flags.hasEmoticons = true;
        flags.emoticonSize = emoticons->frame.size;
    }
    const double width = rowWidth();
    return layoutBubble(b, width, view()->bounds().width(), flags, measured_.measure());
}

// No contact, no path and a picture that cannot be loaded all end at the placeholder. A failed
// load is cached as well, so a broken file is not read again for each row until viewWillAppear()
// clears the cache.
ui::Image ChatViewController::avatarFor(const ChatMessage& m, bool left) {
    std::string path;
    if (!left) {
        path = host_.ownAvatar();
    } else {
        const std::string& who = isGroupChat() ? m.sender : list_.remoteParty();
        if (!who.empty() && who != "System")
            if (const auto contact = host_.contactFor(who)) path = contact->avatarPath;
    }
    if (!path.empty()) {
        auto found = avatars_.find(path);
        if (found == avatars_.end()) found = avatars_.emplace(path, ui::Image::fromFile(path)).first;
        if (!found->second.isNull()) return found->second;
    }
    return ui::Image::named("noavatar_icon_48.png");
}

void ChatViewController::showUserInfo(const ChatMessage& m, bool own) {
    if (!callActions_) return;
    // A message whose sender is "Me" is the user's own even if its bubble stands on the left.
    own = own || m.sender == "Me";
    std::string who;
    if (isGroupChat()) {
        if (m.sender == "System" || m.sender.empty()) return;
        who = own ? host_.ownId() : m.sender;
    } else {
        who = own ? host_.ownId() : m.remoteParty;
    }
    if (!who.empty()) callActions_->showUserInfo(who);
}

double ChatViewController::rowWidth() const {
    // While editing, the table's delete control takes the first 38 points of every row.
    constexpr double editingControl = 38;
    // A table 320 points wide leaves 282 for the bubble while editing.
    return tableView_->bounds().width() - (tableView_->isEditing() ? editingControl : 0);
}

int ChatViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(list_.visible().size());
}

ui::TableViewCellPtr ChatViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                               const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<BaloonCell>(
        table.dequeueReusableCellWithIdentifier(BaloonCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<BaloonCell>();
    const size_t row = static_cast<size_t>(ip.row);
    // The table must be given a cell even for an index past the list, but there is no message to
    // fill it with.
    if (row >= list_.visible().size()) return cell;
    const auto emoticons = emoticonsFor(row);
    const std::string party = list_.visible()[row].remoteParty;
    // The handlers are set anew each time, because a reused cell still carries those of the
    // message it showed before.
    cell->onAgree = ui::tiedTo(*this, [this, party] {
        if (!actions_) return;
        // Redrawn whatever the outcome: accepted, the bubble says so; refused, "Agree" stays.
        actions_->agreeRequestFriend(party, ui::tiedTo(*this, [this] { tableView_->reloadData(); }));
    });
    const BubbleLayout layout = layoutFor(row);
    // The id is captured, not the row: messages that arrive, go or are loaded from further back
    // shift the rows while this cell is still showing.
    cell->onTextTap = ui::tiedTo(*this, [this, id = list_.visible()[row].id] { showWholeText(id); });
    // The handler is stored in the cell itself, so a strong pointer here would keep the cell alive
    // for good.
    cell->onLongPress =
        ui::tiedTo(*this, [this, cell = std::weak_ptr<BaloonCell>(cell), id = list_.visible()[row].id] {
            if (auto shown = cell.lock()) showMessageMenu(*shown, id);
        });
    cell->onRejoin = ui::tiedTo(*this, [this, room = layout.rejoinRoom] {
        if (actions_ && !room.empty()) actions_->rejoinPTTRoom(room);
    });
    cell->onWhiteboard = ui::tiedTo(*this, [this, invitation = layout.whiteboard] {
        if (actions_ && invitation) actions_->enterGroup(*invitation, *this);
    });
    cell->onResend = ui::tiedTo(*this, [this, id = list_.visible()[row].id] {
        for (const ChatMessage& m : list_.visible())
            if (m.id == id) return media_->resendSMS(m);
    });
    cell->onAvatarTap = ui::tiedTo(*this, [this, id = list_.visible()[row].id, own = !layout.left] {
        for (const ChatMessage& m : list_.visible())
            if (m.id == id) return showUserInfo(m, own);
    });
    cell->apply(layout, rowWidth(), avatarFor(list_.visible()[row], layout.left),
                emoticons ? &*emoticons : nullptr, &emoticons_);
    media_->attach(*cell, layout, list_.visible()[row]);
    // Row 0 gets tag 1, so code that reads the tag has to take one off.
    cell->setTag(ip.row + 1);
    const int64_t id = list_.visible()[row].id;
    cell->onCheck = ui::tiedTo(*this, [this, id](bool checked) {
        if (checked)
            addCheckOject(id);
        else
            removeCheckOject(id);
    });
    // The tick is looked up by message id on each draw, so it survives scrolling and the reuse of
    // cells.
    cell->showCheckBox(shareMode_, isCheckAtIndex(id));
    // Drawn on screen, read: stored as seen, and a one-to-one message answers "displayed" (also one read
    // before while out of sight). A row drawn while the screen is out of sight (a call's page laid out
    // beside the call, a minimised window) stays as it was.
    if (isSeenByUser() && !placing_) seeRow(row);
    return cell;
}

// Does the full layout just to get the height, from the same inputs as the cell. An index past the
// list gets 0.
double ChatViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    const size_t row = static_cast<size_t>(ip.row);
    return row < list_.visible().size() ? layoutFor(row).height : 0;
}

} // namespace zavrel::screens::chat
