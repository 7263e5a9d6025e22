/*
 * Builds the form for one meeting and carries its submission through to the reply. The controls
 * are a view of the shared MCUdata record: getData copies the record onto them, setData copies the
 * typed texts back, and the other actions write the record directly. A submission goes from
 * actionSubmit through the host to getResault, which stores the meeting, counts it, closes the
 * screen and joins. The same path runs on an instance whose view was never loaded, so code it
 * reaches has to check before touching a control. The record's flags, such as isDismissRoot and
 * isCallMCUNow, tell other screens what to do when they appear.
 */
#include "screens/meetings/CreateMeeting.h"

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/ScreenInFront.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingReplies.h"
#include "screens/meetings/RollsViewController.h"

namespace zavrel::meetings {

namespace {

// Points: the side margin, the height of a row and the space between rows. With these the three
// fields start at y 10, 54 and 98, and the Duration row at 142.
constexpr double kMargin = 10, kRow = 36, kGap = 8;

// Joins the participants with ", ", showing the name, or the id when the name is absent or empty.
// A person with name "Ann" and id 7, followed by one with only id 9, gives "Ann, 9". No people
// give an empty text.
std::string participantNames(const std::vector<Participant>& people) {
    std::string text;
    for (const Participant& p : people) {
        const auto name = p.find("name");
        const auto id = p.find("id");
        std::string shown = name != p.end() ? valueText(name->second) : std::string();
        if (shown.empty() && id != p.end()) shown = valueText(id->second);
        if (!text.empty()) text += ", ";
        text += shown;
    }
    return text;
}

// Shown, covered by another screen or on a tab not selected: in a stack that can show it again.
bool inTheWindow(ui::ViewController& screen) {
    // Climbs from the screen to the root of its containers. A presented level on the way settles
    // it as true; otherwise the root must have a loaded view that is in a window. A popped screen
    // has no parent and no presenter, so it ends as its own root and fails that test.
    for (ui::ViewController* vc = &screen; vc; vc = vc->parentViewController()) {
        if (vc->presentingViewController()) return true;
        if (!vc->parentViewController()) return vc->isViewLoaded() && vc->view()->window();
    }
    return false;
}

} // namespace

// The host must not be null: its profile is read here for the count files. host_ is declared
// before countFiles_ in the class, and that order makes it ready for use in this list.
CreateMeeting::CreateMeeting(std::shared_ptr<MeetingsHost> host)
    : host_(std::move(host)),
      countFiles_(CountFiles::of(foundation::documentsDirectory(), host_->profile())) {
    // The defaults of the record; the controls do not exist yet.
    getData();
}

// Lays the form out from top to bottom with y as the running position: each helper places its
// controls at y and then moves it on, so the order of the calls is the order on the screen. The
// controls are only created here; their actions are attached in viewDidLoad and their values come
// from getData.
void CreateMeeting::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color(0.94, 0.94, 0.96));
    const double w = root->bounds().width(), inner = w - 2 * kMargin;
    double y = kMargin;
    auto field = [&](const std::string& placeholder) {
        auto f = std::make_shared<ui::TextField>(ui::Rect(kMargin, y, inner, kRow));
        f->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        f->setPlaceholder(ui::localized(placeholder));
        f->setReturnKeyType(ui::ReturnKeyType::Done);
        f->setAutoresizingMask(ui::FlexibleWidth);
        root->addSubview(f);
        y += kRow + kGap;
        return f;
    };
    topic_ = field("Topic");
    description_ = field("Description");
    password_ = field("Password");
    password_->setSecureTextEntry(true);

    // A row: a button on the left, its value on the right.
    auto row = [&](const std::string& title, std::shared_ptr<ui::Label>* value) {
        // The button spans x 10 to 120 and the value starts at 126. On a screen 320 wide, inner is
        // 300 and the value is 184 wide, ending at 310, the right margin.
        auto b = std::make_shared<ui::Button>(ui::ButtonType::System);
        b->setTitle(ui::localized(title));
        b->setFrame(ui::Rect(kMargin, y, 110, kRow));
        root->addSubview(b);
        // The Send SMS row passes null: its right side holds the switch instead of a label.
        if (value) {
            *value = std::make_shared<ui::Label>(ui::Rect(kMargin + 116, y, inner - 116, kRow));
            (*value)->setTextAlignment(ui::TextAlignment::Right);
            (*value)->setAutoresizingMask(ui::FlexibleWidth);
            root->addSubview(*value);
        }
        y += kRow + kGap;
        return b;
    };
    duration_ = row("Duration", &lbDuration_);

    startNow_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{ui::localized("At time of creation"), ui::localized("Scheduled")});
    startNow_->setFrame(ui::Rect(kMargin, y, inner, 30));
    startNow_->setAutoresizingMask(ui::FlexibleWidth);
    root->addSubview(startNow_);
    y += 30 + kGap;
    startDate_ = row("Starts", &lbStarts_);

    btnSendSms_ = row("Send SMS", nullptr);
    sendSms_ = std::make_shared<ui::Switch>();
    // The switch keeps its own size, so it is set against the right margin and centred on its
    // button, whose row has already been passed by y.
    const ui::Size s = sendSms_->sizeThatFits(ui::Size{0, 0});
    sendSms_->setFrame(
        ui::Rect(w - kMargin - s.width, btnSendSms_->frame().midY() - s.height / 2, s.width, s.height));
    sendSms_->setAutoresizingMask(ui::FlexibleLeftMargin);
    root->addSubview(sendSms_);

    btnInvitees_ = row("Participants", &userCount_);
    xtarnidList_ = std::make_shared<ui::TextView>(ui::Rect(kMargin, y, inner, 72));
    xtarnidList_->setEditable(false);
    xtarnidList_->setAutoresizingMask(ui::FlexibleWidth);
    root->addSubview(xtarnidList_);
    y += 72 + kGap;

    cancel_ = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
    cancel_->setFrame(ui::Rect(kMargin, y, inner, 40));
    cancel_->setAutoresizingMask(ui::FlexibleWidth);
    root->addSubview(cancel_);
    setView(root);
}

// Attaches the actions and sets the first titles. The titles and the item's tag are provisional:
// viewWillAppear adapts them to the kind of meeting in the record each time the screen appears.
void CreateMeeting::viewDidLoad() {
    auto record = MCUdata::getInstance();
    btnInvitees_->setHidden(!isShowInvitees);
    userCount_->setHidden(!isShowInvitees);
    if (record->isHistory || record->isOngoing || record->isUpcoming)
        getParticipant(record->meeting_id.value_or(""));
    createItem_ = std::make_shared<ui::BarButtonItem>(ui::localized("Create"), ui::BarButtonItemStyle::Done,
                                                      [this] { createMeeting(); });
    // createMeeting decides by this tag and not by the title, so the two have to be changed
    // together.
    createItem_->setTag(kCreate);
    navigationItem().setRightBarButtonItem(createItem_);
    // Presented at the root of its own stack there is no Back: Cancel (and Escape) leaves without
    // creating anything. Pushed, the Back button stays.
    ui::NavigationController* nav = navigationController();
    // True without a navigation controller, with an empty stack, or when this screen is the first
    // of its stack. In these cases no earlier screen is there to go back to.
    if (!nav || nav->viewControllers().empty() || nav->viewControllers().front().get() == this)
        navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
            ui::localized("Cancel"), ui::BarButtonItemStyle::Bordered, [this] { cancel(); }));
    setTitle(ui::localized("Create Meeting"));
    cancel_->setTitle(ui::localized("Invite"));
    // A new meeting's button reviews the participants ("Invite"); a meeting shown goes back ("Back").
    cancel_->addTarget(
        *this,
        [this] {
            // The record is read at the press, so the choice follows the kind of meeting at that
            // moment and not the one at loading.
            auto record = MCUdata::getInstance();
            if (record->isHistory || record->isOngoing || record->isUpcoming)
                cancel();
            else
                invite();
        },
        ui::TouchUpInside);
    duration_->addTarget(
        *this, [this] { actionDuration(); }, ui::TouchUpInside);
    startDate_->addTarget(
        *this, [this] { selectDate(); }, ui::TouchUpInside);
    startNow_->addTarget(
        *this, [this] { segmentedControlIndexChanged(); }, ui::ValueChanged);
    sendSms_->addTarget(
        *this, [this] { flipSwitch(); }, ui::ValueChanged);
    btnSendSms_->addTarget(
        *this,
        [this] {
            // Pressing the row's button works like the switch itself. flipSwitch stores the state
            // the switch has and does not toggle it, so a second call for the same change would do
            // no harm.
            sendSms_->setOn(!sendSms_->isOn(), true);
            flipSwitch();
        },
        ui::TouchUpInside);
    btnInvitees_->addTarget(
        *this,
        [this] {
            if (showContacts) showContacts(*this);
        },
        ui::TouchUpInside);
    for (auto* f : {topic_.get(), description_.get(), password_.get()})
        f->setDelegate(this);
}

ui::View* CreateMeeting::fieldForTyping() {
    // Null before the view is loaded, and null once viewWillAppear has locked the form.
    return topic_ && topic_->isUserInteractionEnabled() ? topic_.get() : nullptr;
}

void CreateMeeting::viewWillAppear(bool) {
    auto record = MCUdata::getInstance();
    // A creation has succeeded and asked the creation screens to close. Returning here leaves
    // onDisplay_ false and the form untouched while the screen goes away.
    if (record->isDismissRoot) {
        close(true);
        return;
    }
    createItem_->setEnabled(true);
    // A past meeting is read from the local database before getData fills the form. Its item keeps
    // the kCreate tag and its controls stay usable, so Create submits the loaded values again.
    if (record->isHistory) {
        cancel_->setTitle(ui::localized("Back"));
        MeetingDatabase().getDataforMeetingid(record->meeting_id.value_or(""), *record);
    } else if (record->isOngoing) {
        cancel_->setTitle(ui::localized("Back"));
        createItem_->setTitle(ui::localized("Join"));
        createItem_->setTag(kJoin);
    } else if (record->isUpcoming) {
        cancel_->setTitle(ui::localized("Back"));
        createItem_->setTitle(ui::localized("Edit"));
        createItem_->setTag(kEdit);
        // A scheduled meeting is only shown: its item is disabled here, after the general enabling
        // above, and its form is locked below.
        createItem_->setEnabled(false);
    } else {
        cancel_->setTitle(ui::localized("Invite"));
    }
    const bool locked = record->isOngoing || record->isUpcoming;
    for (ui::View* v : std::initializer_list<ui::View*>{duration_.get(), startDate_.get(), startNow_.get(),
                                                        sendSms_.get(), btnSendSms_.get(), topic_.get(),
                                                        description_.get(), password_.get()})
        v->setUserInteractionEnabled(!locked);
    // The date sheet opens at this instant, so a date picked earlier is no longer its starting
    // point after the screen has appeared again.
    selectedDate_ = clock();
    getData();
    onDisplay_ = true;
}

// From here on a reply finds onDisplay_ false and getResault takes the path for a screen that is
// not in front.
void CreateMeeting::viewWillDisappear(bool) {
    if (dateSheet_) dateSheet_->setHideCustomButton(true);
    onDisplay_ = false;
}

// First completes the record, then shows it. The first half also runs from the constructor, where
// no control exists, hence the checks on lbDuration_. Only missing or empty values get a default,
// so creating another instance on a record already filled in keeps what the user entered.
void CreateMeeting::getData() {
    auto record = MCUdata::getInstance();
    // The shown start is derived again from timeInterval, so code that changes the interval can
    // leave the text to this step.
    if (!record->timeInterval.value_or("").empty())
        record->strTimeShow = meetingTimeText(*record->timeInterval);
    if (record->secondDuration.value_or("").empty()) {
        // The label is made from the empty text, before the default of 14400 seconds (4 hours)
        // goes into the record. On the next call the record has a value and the label is made from
        // that.
        if (lbDuration_) lbDuration_->setText(durationLabelText(""));
        record->secondDuration = "14400";
    } else if (lbDuration_) {
        lbDuration_->setText(durationLabelText(*record->secondDuration));
    }
    if (record->isSendSMS.value_or("").empty()) record->isSendSMS = "1";
    if (record->isStartNow.value_or("").empty()) record->isStartNow = "1";
    // Together with the two defaults above, this guarantees that the values dereferenced below are
    // present.
    for (auto* text : {&record->strTopic, &record->strDescription, &record->strPassword})
        if (!*text) *text = "";
    if (!isViewLoaded()) return;
    sendSms_->setOn(*record->isSendSMS == "1");
    const bool now = *record->isStartNow == "1";
    lbStarts_->setText(now ? ui::localized("At time of creation") : record->strTimeShow.value_or(""));
    startNow_->setSelectedSegmentIndex(now ? 0 : 1);
    // A meeting that starts when created has no start to pick.
    startDate_->setHidden(now);
    topic_->setText(*record->strTopic);
    description_->setText(*record->strDescription);
    password_->setText(*record->strPassword);
    refreshParticipants();
}

// The count and the names come from the record's selectedListID each time; the screen keeps no
// copy of the list.
void CreateMeeting::refreshParticipants() {
    if (!isViewLoaded()) return;
    const auto& people = MCUdata::getInstance()->selectedListID;
    userCount_->setText(people.empty() ? ui::localized("None") : std::to_string(people.size()));
    xtarnidList_->setText(participantNames(people));
}

void CreateMeeting::participantsChanged() {
    refreshParticipants();
}

// Only the three typed texts need this, as the other controls write the record when they change.
// On an instance that was never loaded it does nothing, so the record keeps the texts entered on
// another screen.
void CreateMeeting::setData() {
    if (!isViewLoaded()) return;
    auto record = MCUdata::getInstance();
    record->strTopic = topic_->text();
    record->strDescription = description_->text();
    record->strPassword = password_->text();
}

bool CreateMeeting::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

// Offers one hour, no limit, or the hour and minute picker. Cancelling leaves the record and the
// label as they are.
void CreateMeeting::actionDuration() {
    shownAlert_ = ui::AlertView::create(
        ui::localized("Duration"), "", nullptr, ui::localized("Cancel"),
        {"1 " + ui::localized("hours"), ui::localized("Unlimited"), ui::localized("Other")});
    shownAlert_->setPresenter(*this);
    // A plain pointer, because the callback belongs to the alert: a shared one would make the
    // alert keep itself alive.
    ui::AlertView* raw = shownAlert_.get();
    shownAlert_->onClick = ui::tiedTo(*this, [this, raw](int index) {
        // Counts from the first button after Cancel. If that button has index 1, index 2 gives
        // choice 1, Unlimited. An index outside the three choices matches no branch.
        const int choice = index - raw->firstOtherButtonIndex();
        auto record = MCUdata::getInstance();
        if (choice == 0) {
            record->secondDuration = "3600";
            lbDuration_->setText(durationLabelText("3600"));
        } else if (choice == 1) {
            record->secondDuration = kUnlimitedDuration;
            lbDuration_->setText(durationLabelText(kUnlimitedDuration));
        } else if (choice == 2) {
            showDurationPicker();
        }
    });
    shownAlert_->show();
}

// The flag lets one choice through for each opening: the callback clears it before using the time,
// so a repeated call is ignored.
void CreateMeeting::showDurationPicker() {
    durationPicker_ = true;
    timeSheet_ = ui::TSTimeView::create(ui::tiedTo(*this, [this](const ui::TSTimeView::TSTime& t) {
        if (!durationPicker_) return;
        durationPicker_ = false;
        durationPicked(int(integerOfText(t.hour)), int(integerOfText(t.minute)));
    }));
    timeSheet_->showSarnel(*view());
}

// The record takes the seconds and the label the text of the same PickedDuration, so the two
// agree. It can be called before the view is loaded; then only the record changes.
void CreateMeeting::durationPicked(int hours, int minutes) {
    const PickedDuration d = pickedDuration(hours, minutes);
    MCUdata::getInstance()->secondDuration = d.seconds;
    if (lbDuration_) lbDuration_->setText(d.label);
}

// Segment 0 starts the meeting on creation, segment 1 at a set time. Moving to segment 1 replaces
// the start in the record with the present time, even if a date had been picked before.
void CreateMeeting::segmentedControlIndexChanged() {
    auto record = MCUdata::getInstance();
    if (startNow_->selectedSegmentIndex() == 0) {
        record->isStartNow = "1";
        lbStarts_->setText(ui::localized("At time of creation"));
        startDate_->setHidden(true);
        return;
    }
    record->isStartNow = "0";
    startDate_->setHidden(false);
    // The start is now until a date is picked.
    const PickedStart now = pickedStart(clock());
    record->strStartDate = now.startDate;
    record->strStartTime = now.startTime;
    record->timeInterval = now.timeInterval;
    record->strTimeShow = now.timeShow;
    lbStarts_->setText(now.timeShow);
}

// Opens the date sheet at selectedDate_. Its callback stores the start-now flag first, because
// dateWasSelected reads that flag to choose between its two cases.
void CreateMeeting::selectDate() {
    dateSheet_ =
        ui::ActionSheetDatePicker::create("", ui::DatePickerMode::DateAndTime, double(selectedDate_),
                                          ui::tiedTo(*this, [this](double date, bool atTimeOfCreation) {
                                              // Only this sheet writes the meeting's start-now flag.
                                              MCUdata::getInstance()->isStartNow =
                                                  atTimeOfCreation ? "1" : "0";
                                              dateWasSelected(std::time_t(date));
                                          }));
    dateSheet_->addCustomButtonWithTitle(ui::localized("Today"), double(clock()));
    dateSheet_->setHideCustomButton(false);
    dateSheet_->setHideCancel(true);
    dateSheet_->showSarnel(*view());
}

// Brings the record, the label and the segment in line with the choice. A start at creation
// updates only the interval, so the earlier date texts and selectedDate_ remain. A missing flag
// counts as start now, the same as the default in getData.
void CreateMeeting::dateWasSelected(std::time_t instant) {
    auto record = MCUdata::getInstance();
    const PickedStart start = pickedStart(instant);
    record->timeInterval = start.timeInterval;
    if (record->isStartNow.value_or("1") == "1") {
        lbStarts_->setText(ui::localized("At time of creation"));
        startNow_->setSelectedSegmentIndex(0);
        startDate_->setHidden(true);
        return;
    }
    startDate_->setHidden(false);
    // Kept so that the sheet opens at this date if it is opened again while the screen stays.
    selectedDate_ = instant;
    record->strStartDate = start.startDate;
    record->strStartTime = start.startTime;
    record->strTimeShow = start.timeShow;
    lbStarts_->setText(start.timeShow);
    startNow_->setSelectedSegmentIndex(1);
}

void CreateMeeting::flipSwitch() {
    MCUdata::getInstance()->isSendSMS = sendSms_->isOn() ? "1" : "0";
}

void CreateMeeting::createMeeting() {
    auto record = MCUdata::getInstance();
    // Joining submits nothing: it sets the flag, leaves the joining to the screen that reads it,
    // and closes.
    if (createItem_ && createItem_->tag() == kJoin) {
        record->isCallMCUNow = true;
        close(true);
        return;
    }
    setData();
    setMeetingList();
}

// The typed texts are saved to the shared record before closing, so leaving does not discard them.
void CreateMeeting::cancel() {
    setData();
    close(true);
}

// Hands the roles screen a function that makes a fresh CreateMeeting to submit with. That instance
// has no view and works from the shared record alone, so the texts must be stored there first.
void CreateMeeting::invite() {
    setData();
    // Copied to locals so that the function holds these values and not this screen, which may be
    // gone when it is called.
    auto host = host_;
    auto join = callRoom;
    auto tab = selectMeetingRoomsView;
    auto now = clock;
    rolls_ = std::make_shared<RollsViewController>([host, join, tab, now] {
        auto submitter = std::make_shared<CreateMeeting>(host);
        submitter->callRoom = join;
        submitter->selectMeetingRoomsView = tab;
        submitter->clock = now;
        return submitter;
    });
    rollsNav_ = std::make_shared<ui::NavigationController>(rolls_);
    presentViewController(rollsNav_, true);
}

// The entry for an instance that is not shown. Unlike createMeeting it does not read the fields,
// so the record has to be complete when it is called.
void CreateMeeting::setMeetingList() {
    // Counted once the meeting exists (see the reply); the list text is built with the submission.
    actionSubmit();
}

// Submits the record and returns; getResault continues when the reply comes. What the reply needs
// is fixed now: the record, whether the screen was on display, and the screen that shows the wait.
void CreateMeeting::actionSubmit() {
    if (requests_.pending() > 0) return; // one submission at a time
    // The wait is a screen's own: this one's when shown, else that of the screen the creation screens
    // (the participant selector, its roles) close down to. It hides while that screen is out of sight
    // and goes with it; the reply is handled without it.
    submittedShown_ = onDisplay_;
    waitingScreen_ = submittedShown_ ? this : ui::screenInFront(ui::Window::keyWindow(), false);
    if (auto* waiting = waitingScreen_.get())
        ui::ProgressHUD::showFor(*waiting, ui::localized("Creating Meeting..."));
    auto record = MCUdata::getInstance();
    const std::time_t now = clock();
    // Must come before createRequestOf, which reads the record prepared here. Both get the same
    // instant, so they cannot disagree about the present time.
    prepareSubmission(*record, now, host_->ownName());
    const CreateRequest request = createRequestOf(*record, host_->ownId(), now);
    // Kept until the reply, shown or not: a screen left meanwhile still stores and tells what the
    // server answered.
    submitting_ = std::static_pointer_cast<CreateMeeting>(shared_from_this());
    submitted_ = record;
    // The request works on its own copies of the host and the request data, so later changes to
    // the record do not reach a submission already under way.
    requests_.run<WebResult>([host = host_, request] { return host->createMeeting(request); },
                             [this](WebResult r) { getResault(r); });
}

// Handles the reply in a fixed order: work out whether the user is still with this meeting, end
// the wait, then report a failure or store the meeting, and only then close and join. Storing
// comes first so that the meeting is kept whichever way the rest goes.
void CreateMeeting::getResault(const WebResult& result) {
    // Released when this handling ends, not before: closing a shown screen can let go of it too.
    auto keep = std::move(submitting_);
    auto self = shared_from_this();
    const CreateOutcome outcome = createOutcome(result.code);
    // The meeting as it was submitted, even when another one has been started since.
    auto record = submitted_ ? submitted_ : MCUdata::getInstance();
    // A screen closed before the reply has nothing left to close: the screens the user went to since
    // are not the reply's to take away.
    const bool left = submittedShown_ && !inTheWindow(*this);
    // True when the submitted record is still the shared one and the screen has not been left. An
    // instance never on display cannot count as left, so for it the record alone decides. If the
    // user went back during the wait, the meeting is still stored, told and joined, but no screen
    // is closed.
    const bool current = record == MCUdata::getInstance() && !left;
    const auto id = outcome.created ? createdMeetingId(result.code, result.reply) : std::nullopt;
    if (auto* waiting = waitingScreen_.get()) ui::ProgressHUD::dismissFor(*waiting);
    waitingScreen_ = nullptr;
    // The screen stays open after a failure, with the form as it was, so the user can try again.
    if (!id) {
        // A success without a meeting id is no meeting.
        const CreateOutcome shown = outcome.created ? createOutcome(-1) : outcome;
        tell(false, ui::localized(shown.indicator));
        alert(ui::localized(shown.alert));
        if (outcome.selectMeetingTab && selectMeetingRoomsView) selectMeetingRoomsView();
        return;
    }
    // Set before rowOf builds the database row from the record.
    record->meeting_id = *id;
    const std::string ownId = host_->ownId();
    MeetingDatabase().insertToDatabase(rowOf(*record, ownId));
    countMeeting(countFiles_, record->selectedListID);
    submitted_.reset();
    if (!current) {
        // The screens have moved on to another meeting: its signals are left alone.
        tell(true, ui::localized("Meeting Created!"));
        if (record->isStartNow.value_or("1") == "1" && callRoom)
            callRoom(*id, record->strPassword.value_or(""));
        return;
    }
    if (record->isStartNow.value_or("1") == "1") record->isCallMCUNow = true;
    // Creation screens that are covered now close themselves when they next appear; viewWillAppear
    // reads this flag.
    record->isDismissRoot = true;
    if (onDisplay_) {
        close(true);
        tell(true, ui::localized("Meeting Created!"));
        // Joined at once, wherever the screen was opened: a meeting list below would join only on
        // appearing, and from Contacts or the start screen no list appears at all. Without a way to
        // join, the list below joins on appearing.
        if (record->isCallMCUNow && callRoom) {
            // Cleared before the call, so that a list appearing afterwards does not join the same
            // meeting again.
            record->isCallMCUNow = false;
            callRoom(*id, record->strPassword.value_or(""));
        }
        return;
    }
    // Not on display, though its view is still in a window, so it has to be closed here. An
    // instance without a view skips this and goes on to the message and the joining.
    if (isViewLoaded() && view()->window()) {
        tsk_system_log("Have presentedViewController\n");
        close(true);
    }
    tell(true, ui::localized("Meeting Created!"));
    if (record->isCallMCUNow) {
        record->isCallMCUNow = false;
        if (callRoom) callRoom(*id, record->strPassword.value_or(""));
    }
}

void CreateMeeting::tell(bool succeeded, const std::string& text) {
    // A success closes the creation screens: it is told on the screen they close down to. A failure
    // leaves them: it is told on the one in front.
    ui::ViewController* shown = ui::screenInFront(ui::Window::keyWindow(), !succeeded);
    // With no screen to show it on, the message is dropped.
    if (!shown) return;
    if (succeeded)
        ui::ProgressHUD::showSuccessFor(*shown, text);
    else
        ui::ProgressHUD::showErrorFor(*shown, text);
}

// Fetches a meeting's details and puts them into the shared record. When no details can be read
// from the reply, the record stays as it was. The description and the password are not among the
// values written.
void CreateMeeting::getParticipant(const std::string& meetingId) {
    const std::string ownId = host_->ownId();
    requests_.run<std::optional<MeetingDetails>>(
        [host = host_, meetingId, ownId] {
            const WebResult info = host->getMeetingInfo(meetingId);
            return meetingDetailsOfReply(info.code, info.reply, meetingId, ownId);
        },
        [this](std::optional<MeetingDetails> details) {
            if (!details) return;
            auto record = MCUdata::getInstance();
            record->meeting_id = details->meeting_id;
            record->selectedListID = details->participants;
            record->strTopic = details->topic;
            record->secondDuration = details->duration;
            record->timeInterval = details->start_time;
            record->strStartDate = meetingTimeText(details->start_time);
            // Otherwise getData would show "At time of creation" in place of the meeting's own
            // start.
            record->isStartNow = "0";
            if (isViewLoaded()) getData();
        });
}

// Leaves in whichever way the screen was opened: popped when it is on top of a stack with
// something below, dismissed when it or its stack was presented. Open sheets go first. For an
// instance that was never shown neither case applies and nothing happens.
void CreateMeeting::close(bool animated) {
    if (dateSheet_) dateSheet_->dismissPicker();
    if (timeSheet_) timeSheet_->dismissPicker();
    ui::NavigationController* nav = navigationController();
    if (nav && nav->viewControllers().size() > 1 && nav->topViewController() == this) {
        nav->popViewController(animated);
        return;
    }
    if (presentingViewController() || (nav && nav->presentingViewController()))
        dismissViewController(animated);
}

void CreateMeeting::alert(const std::string& message) {
    shownAlert_ = ui::AlertView::create("", message, nullptr, ui::localized("OK"));
    // Only a screen in a window can present the alert; otherwise it is shown without a presenter
    // being set.
    if (isViewLoaded() && view()->window()) shownAlert_->setPresenter(*this);
    shownAlert_->show();
}

} // namespace zavrel::meetings
