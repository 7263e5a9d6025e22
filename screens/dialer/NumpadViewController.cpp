/*
 * Runs the dialer as two pages side by side in one paging scroll view, the number pad at page 0
 * and the call history at page 1. A key press goes through keyDown, which changes field_ and says
 * what tone or call to ask of the host, and showNumber then writes the result to the text field.
 * shown_ remembers what was written, so that takeTypedNumber can tell hand typing from the
 * screen's own text. lastPage_ follows the scroll offset and decides when the history is told that
 * it appears or disappears. The widgets are created in viewDidLoad, which has to run before the
 * handlers that use them.
 */
#include "screens/dialer/NumpadViewController.h"

#include <algorithm>

#include "engine/sip/NgnRegistrationEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Ui.h"
#include "screens/call/CallIcons.h"
#include "screens/dialer/DialerLayout.h"

namespace zavrel::dialer {

namespace {

const ui::Color kRegisteredBlue = ui::Color::rgb(0, 102, 204);
const ui::Color kKeyFace = ui::Color::rgb(236, 238, 241);
const ui::Color kCallGreen = ui::Color::rgb(52, 168, 83);

// A key's face: a rounded rectangle of one colour at the key's size (the pictures the pad's keys are
// drawn with).
ui::Image keyFace(const ui::Color& colour, ui::Size size) {
    // A key with no size yet still gets a picture of one point each way rather than an empty
    // drawing context.
    size.width = std::max(size.width, 1.0);
    size.height = std::max(size.height, 1.0);
    ui::ImageContext ic(size, 2);
    auto& g = ic.context();
    g.setFillColor(colour);
    g.fillRoundedRect(ui::Rect(0, 0, size.width, size.height), 8);
    return ic.image();
}

bool isCallKey(int tag) {
    return tag == kKeyAudioCall || tag == kKeyVideoCall;
}

// The highlighted background a key takes when touched, by the picture's name.
ui::Image pressedImage(const std::string& name, ui::Size size) {
    // The two call keys darken to green; every other name, known or not, gets the same grey.
    if (name == "call_o.png" || name == "camera_o.png") return keyFace(ui::Color::rgb(30, 120, 55), size);
    return keyFace(ui::Color::rgb(190, 194, 200), size);
}

std::string keyTitle(int tag) {
    if (tag == kKeyStar) return "*";
    if (tag == kKeyHash) return "#";
    return std::to_string(tag);
}

} // namespace

NumpadViewController::NumpadViewController(std::shared_ptr<DialerHost> host) : host_(std::move(host)) {
    setTitle(ui::localized("Keypad"));
}

NumpadViewController::~NumpadViewController() {
    // The observer's callback captures this, so it must be gone before the object is.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// The button stays owned by keys_. A tag outside the array gives null, so callers check the result
// before drawing on it.
ui::Button* NumpadViewController::key(int tag) const {
    return tag >= 0 && size_t(tag) < keys_.size() ? keys_[size_t(tag)].get() : nullptr;
}

void NumpadViewController::viewDidLoad() {
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::white());
    const ui::Size size = root->bounds().size;

    scrollView_ = std::make_shared<ui::ScrollView>(root->bounds());
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setPagingEnabled(true);
    scrollView_->setDelegate(this);
    root->addSubview(scrollView_);

    numPadView_ = std::make_shared<ui::View>();
    scrollView_->addSubview(numPadView_);
    viewStatus_ = std::make_shared<ui::View>();
    labelStatus_ = std::make_shared<ui::Label>();
    labelStatus_->setTextColor(ui::Color::white());
    labelStatus_->setFont(ui::Font::boldSystemFont(15));
    activityIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::White);
    activityIndicator_->setHidesWhenStopped(true);
    loginStatus_ = std::make_shared<ui::Switch>();
    loginStatus_->addTarget(
        *this, [this] { onLoginSwitch(); }, ui::ValueChanged);
    viewStatus_->addSubview(labelStatus_);
    viewStatus_->addSubview(activityIndicator_);
    viewStatus_->addSubview(loginStatus_);
    numPadView_->addSubview(viewStatus_);

    labelNumber_ = std::make_shared<ui::TextField>();
    labelNumber_->setFont(ui::Font::systemFont(28));
    labelNumber_->setTextAlignment(ui::TextAlignment::Center);
    labelNumber_->setKeyboardType(ui::KeyboardType::PhonePad);
    labelNumber_->setDelegate(this);
    numPadView_->addSubview(labelNumber_);
    btnRecent_ = std::make_shared<ui::Button>();
    btnRecent_->setImage(call::callIcon("document-open-recent-symbolic", ui::Color::tint(), 28));
    btnRecent_->addTarget(
        *this, [this] { displayRecentsView(); }, ui::TouchUpInside);
    numPadView_->addSubview(btnRecent_);

    // The tag is also the index into keys_, so the loop has to cover every value from 0 to
    // kKeyVideoCall without a gap; the layout and key() rely on it. The last branch below is left
    // for the backspace key alone.
    for (int tag = 0; tag <= kKeyVideoCall; ++tag) {
        auto button = std::make_shared<ui::Button>();
        button->setTag(tag);
        if (tag <= kKeyHash) {
            button->setTitle(keyTitle(tag));
            button->setTitleFont(ui::Font::systemFont(30));
            button->setTitleColor(ui::Color::black());
        } else if (tag == kKeyAudioCall) {
            button->setImage(call::callIcon("call-start-symbolic", ui::Color::white(), 28));
        } else if (tag == kKeyVideoCall) {
            button->setImage(call::callIcon("camera-web-symbolic", ui::Color::white(), 28));
        } else if (tag == kKeyMessage) {
            button->setImage(call::callIcon("mail-unread-symbolic", ui::Color::tint(), 26));
        } else {
            button->setImage(call::callIcon("edit-clear-symbolic", ui::Color::darkGray(), 26));
        }
        // Both events are wired for every key. Digits, calls and backspace act on the touch down,
        // while the message key opens the chat on the touch up.
        button->addTarget(
            *this, [this, tag] { onButtonNumpadDown(tag); }, ui::TouchDown);
        button->addTarget(
            *this, [this, tag] { onButtonNumpadUp(tag); }, ui::TouchUpInside);
        keys_[size_t(tag)] = button;
        numPadView_->addSubview(button);
    }

    // The recents page: its header (Numpad or Back, the filter, Clear) over the call history.
    recentsPage_ = std::make_shared<ui::View>();
    scrollView_->addSubview(recentsPage_);
    header_ = std::make_shared<ui::View>();
    header_->setBackgroundColor(ui::Color::rgb(247, 247, 247));
    recentsPage_->addSubview(header_);
    // The button is owned by the header and by the member that takes the returned pointer, so its
    // visibility can be switched later.
    auto headerButton = [this](const std::string& title, std::function<void()> action) {
        auto b = std::make_shared<ui::Button>(ui::ButtonType::System);
        b->setTitle(title);
        b->setTitleFont(ui::Font::systemFont(16));
        b->addTarget(*this, std::move(action), ui::TouchUpInside);
        header_->addSubview(b);
        return b;
    };
    backNumpadBtn_ = headerButton(ui::localized("Numpad"), [this] { disAppearRecentsView(); });
    backBtn_ = headerButton(ui::localized("Back"), [this] { historyBack(); });
    clearBtn_ = headerButton(ui::localized("Clear"), [this] { historyClear(); });
    // The list is shown first, so Back starts hidden; it takes the place of Numpad only while a
    // call's details are open.
    backBtn_->setHidden(true);
    contactSegmentedControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{ui::localized("All"), ui::localized("Missed")});
    // Segment 0 is All and 1 is Missed, the order dataSetChange goes by.
    contactSegmentedControl_->setSelectedSegmentIndex(0);
    contactSegmentedControl_->addTarget(
        *this, [this] { dataSetChange(); }, ui::ValueChanged);
    header_->addSubview(contactSegmentedControl_);

    // This frame is provisional: viewDidLayoutSubviews replaces it with the one from
    // recentsHeaderLayout. The view gets the host by reference, so host_ must keep it alive.
    recentsView_ = std::make_shared<RecentsView>(ui::Rect(0, 44, size.width, size.height), *host_);
    recentsPage_->addSubview(recentsView_);
    recentsView_->initView();
    // The first handler sets the header for a call's details, the second puts it back for the
    // list. The second has to undo exactly what historyDetailSet changes, or a button of the wrong
    // state stays visible.
    recentsView_->setDetailHandlers([this] { historyDetailSet(); },
                                    [this] {
                                        backBtn_->setHidden(true);
                                        backNumpadBtn_->setHidden(false);
                                        contactSegmentedControl_->setHidden(false);
                                    });
    recentsView_->setClearBtn(clearBtn_.get());
    // A leftward swipe on a call row offers to delete it rather than turning the page (there is no
    // page further right anyway).
    for (const auto& g : recentsView_->tableView()->gestureRecognizers())
        if (auto swipe = std::dynamic_pointer_cast<ui::SwipeGestureRecognizer>(g);
            swipe && swipe->direction == ui::SwipeLeft)
            scrollView_->panGestureRecognizer()->requireGestureRecognizerToFail(swipe);

    pageController_ = std::make_shared<ui::PageControl>();
    pageController_->setNumberOfPages(2);
    pageController_->setCurrentPage(0);
    pageController_->setBackgroundColor(ui::Color::clear());
    pageController_->setPageIndicatorTintColor(ui::Color::blue());
    pageController_->setCurrentPageIndicatorTintColor(ui::Color::green());
    pageController_->setTag(300);
    pageController_->addTarget(
        *this, [this] { pageTurn(); }, ui::ValueChanged);
    root->addSubview(pageController_);

    // The recognizers capture this and act once, when the swipe has ended.
    auto left = std::make_shared<ui::SwipeGestureRecognizer>([this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Ended) swipeLeftDoMethod();
    });
    left->direction = ui::SwipeLeft;
    root->addGestureRecognizer(left);
    auto right = std::make_shared<ui::SwipeGestureRecognizer>([this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Ended) swipeRightDoMethod();
    });
    right->direction = ui::SwipeRight;
    root->addGestureRecognizer(right);

    // The factory is tested here only once, so it must be set before the view loads or the button
    // is not made. It is called again at each tap, and a null screen or a missing navigation
    // controller then makes the tap do nothing.
    if (makeFavoritesScreen) {
        // The favourites have no tab of their own: they open from the dialer.
        navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
            ui::localized("Favorites"), ui::BarButtonItemStyle::Plain, [this] {
                if (auto screen = makeFavoritesScreen(); screen && navigationController())
                    navigationController()->pushViewController(screen, true);
            }));
    }

    // The same rule holds for the recents factory: set it before loading.
    if (makeRecentsScreen) {
        navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
            ui::localized("Recents"), ui::BarButtonItemStyle::Plain, [this] {
                if (auto screen = makeRecentsScreen(); screen && navigationController())
                    navigationController()->pushViewController(screen, true);
            }));
    }

    // Notifications report only later changes, so the state at loading time is read from the host
    // directly.
    updateStatus();
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, engine::kNgnRegistrationEventArgs_Name, [this](const foundation::Notification& n) {
            if (auto e = n.objectAs<engine::NgnRegistrationEventArgs>()) onRegistrationEvent(e->eventType());
        });
    // Comes last because the layout touches every widget made above.
    viewDidLayoutSubviews();
}

void NumpadViewController::viewDidLayoutSubviews() {
    // A layout pass can come before viewDidLoad has made the widgets.
    if (!scrollView_) return;
    const ui::Rect bounds = view()->bounds();
    const ui::Size size = bounds.size;
    // The scroll view is created with the root's bounds, so its frame alone would match on the
    // first pass and nothing would be placed; the pad's size is compared too. Once both match,
    // returning early also keeps a repeated pass from resetting the scroll offset in the middle of
    // a page turn.
    if (scrollView_->frame() == bounds && numPadView_->frame().size == size) return;
    scrollView_->setFrame(bounds);
    // Twice the width makes room for two pages, the history starting at x = width.
    scrollView_->setContentSize({size.width * 2, size.height});
    numPadView_->setFrame({0, 0, size.width, size.height});
    recentsPage_->setFrame({size.width, 0, size.width, size.height});
    const NumpadLayout pad = numpadLayout(size);
    viewStatus_->setFrame(pad.viewStatus);
    labelStatus_->setFrame(pad.labelStatus);
    activityIndicator_->setFrame(pad.activityIndicator);
    loginStatus_->setFrame(pad.loginStatus);
    labelNumber_->setFrame(pad.labelNumber);
    btnRecent_->setFrame(pad.btnRecent);
    for (size_t i = 0; i < pad.keys.size(); ++i)
        keys_[size_t(pad.keyTags[i])]->setFrame(pad.keys[i]);
    for (size_t i = 0; i < pad.actions.size(); ++i)
        keys_[size_t(pad.actionTags[i])]->setFrame(pad.actions[i]);
    // The faces are drawn at each key's own size, so this has to follow the frames set above and
    // be repeated whenever they change.
    for (int tag = 0; tag <= kKeyVideoCall; ++tag) {
        ui::Button& k = *keys_[size_t(tag)];
        k.setBackgroundImage(keyFace(isCallKey(tag) ? kCallGreen : kKeyFace, k.frame().size));
    }
    // Two dots need more than the 20 points of the phone's control: centred on the same point.
    const double dots = pageController_->sizeForNumberOfPages(2).width;
    // With a centre at x = 160 and dots 40 wide, the control starts at 140.
    pageController_->setFrame(
        {pad.pageControl.midX() - dots / 2, pad.pageControl.y(), dots, pad.pageControl.height()});
    // The font size depends on the width of labelNumber_, so the number is shown again after its
    // frame is set.
    showNumber();
    const RecentsHeaderLayout rec = recentsHeaderLayout(size);
    header_->setFrame(rec.header);
    backNumpadBtn_->setFrame(rec.backNumpadBtn);
    backBtn_->setFrame(rec.backBtn);
    contactSegmentedControl_->setFrame(rec.segmentedControl);
    clearBtn_->setFrame(rec.clearBtn);
    recentsView_->setFrame(rec.table);
    // Keeps the current page when the width changes: on page 1 an offset of 320 becomes 480 when
    // the width grows from 320 to 480. Left at 320, the view would stop between the pages.
    scrollView_->setContentOffset({lastPage_ * size.width, 0});
}

// Inside a navigation controller the tab shows that controller's item, so the badge is read there;
// otherwise the screen's own item is used. The caller does not own the pointer.
ui::TabBarItem* NumpadViewController::dialerTabItem() {
    if (auto* nav = navigationController()) return &nav->tabBarItem();
    return &tabBarItem();
}

void NumpadViewController::viewWillAppear(bool) {
    // A badge means there are calls not yet seen, so the screen opens on the history. This goes
    // before the page test, which then already finds page 1.
    if (!dialerTabItem()->badgeValue().empty()) displayRecentsView();
    if (pageController_->currentPage() == 1) recentsView_->viewAppear();
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    updateStatus();
}

void NumpadViewController::viewDidAppear(bool) {
    host_->setKeytoneToSpeaker();
    view()->becomeFirstResponder();
}

// Gives the number field only while the pad is the current page. On the history page, or before
// the view is loaded, the answer is null.
ui::View* NumpadViewController::fieldForTyping() {
    return pageController_ && pageController_->currentPage() == 0 ? labelNumber_.get() : nullptr;
}

// Ends any editing of the number and, on the history page, pairs the viewAppear call made when the
// screen came up.
void NumpadViewController::viewWillDisappear(bool) {
    labelNumber_->resignFirstResponder();
    if (pageController_->currentPage() == 1) recentsView_->viewDisAppear();
}

void NumpadViewController::takeTypedNumber() {
    // Typing changes the field alone; what the screen put there itself (a shortened form among them)
    // is no number typed.
    if (labelNumber_->text() == shown_) return;
    // The typed text replaces the whole number, and endEditing then copies it to longText and
    // shortens it if needed.
    field_.text = labelNumber_->text();
    endEditing(field_);
}

// The order matters: typed text is taken in first, so that the key acts on it, and the field is
// redrawn last, after a started call may have emptied the number.
void NumpadViewController::onButtonNumpadDown(int tag) {
    takeTypedNumber();
    const KeyDown down = keyDown(field_, tag);
    // Only the highlighted state is changed; the normal face from the layout returns when the key
    // is let go.
    if (auto* k = key(tag); k && !down.pressedImage.empty())
        k->setBackgroundImage(pressedImage(down.pressedImage, k->frame().size), ui::StateHighlighted);
    if (down.tone >= 0) {
        host_->setKeytoneToSpeaker();
        host_->playDtmf(down.tone);
    }
    if (down.call != CallKind::None) {
        // The number here is the full one, because keyDown restored it before copying it. The
        // host's answer alone decides whether it is cleared.
        const bool started = down.call == CallKind::Audio ? host_->makeAudioCall(down.number)
                                                          : host_->makeAudioVideoCall(down.number);
        // A refused call keeps the number, so the person can mend it and try again.
        afterCall(field_, started);
    }
    showNumber();
}

// The only place that writes the number field. shown_ must stay equal to the text written here, or
// takeTypedNumber would take the screen's own text for typing. The font is fitted to the form
// shown: 26 characters in 300 points give 300 / 14.56, so size 20.
void NumpadViewController::showNumber() {
    // While edited the field holds the whole number, so that typing goes on from it.
    shown_ = labelNumber_->isFirstResponder() ? fullNumber(field_) : field_.text;
    labelNumber_->setFont(
        ui::Font::systemFont(numberFontSize(characterCount(shown_), labelNumber_->frame().width())));
    labelNumber_->setText(shown_);
}

// Other keys finished their work on the touch down. The chat gets the full number, never the form
// with dots, and an empty number opens nothing.
void NumpadViewController::onButtonNumpadUp(int tag) {
    if (tag != kKeyMessage) return;
    takeTypedNumber();
    if (auto* k = key(tag))
        k->setBackgroundImage(pressedImage("sms_o.png", k->frame().size), ui::StateHighlighted);
    const std::string number = fullNumber(field_);
    if (!number.empty()) host_->openChat(number);
}

// The full number goes back into field_ first, and showNumber then puts it in the field for
// editing.
void NumpadViewController::textFieldDidBeginEditing(ui::TextField& field) {
    beginEditing(field_);
    (void)field;
    showNumber();
}

// The typed text has to be read before showNumber overwrites it.
void NumpadViewController::textFieldDidEndEditing(ui::TextField&) {
    takeTypedNumber();
    showNumber();
}

bool NumpadViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

// Makes the bar follow the host's state, not the last event. While not registered only the colour
// and the switch change; the label keeps its text.
void NumpadViewController::updateStatus() {
    if (host_->isRegistered()) {
        viewStatus_->setBackgroundColor(kRegisteredBlue);
        loginStatus_->setOn(true);
        labelStatus_->setText(host_->identity());
    } else {
        viewStatus_->setBackgroundColor(ui::Color::gray());
        loginStatus_->setOn(false);
    }
}

// Event 2, for example, starts the indicator and refreshes the status, while event 6 leaves both
// as they are.
void NumpadViewController::onRegistrationEvent(int eventType) {
    switch (indicatorForRegistration(eventType)) {
    case Indicator::Start:
        activityIndicator_->startAnimating();
        break;
    case Indicator::Stop:
        activityIndicator_->stopAnimating();
        break;
    case Indicator::Keep:
        break;
    }
    if (updatesStatusOnRegistration(eventType)) updateStatus();
}

void NumpadViewController::onLoginSwitch() {
    // Only turning the switch off signs out; turning it on while signed out shows the state again.
    if (loginStatus_->isOn()) {
        // Puts the switch back to off while the host is not registered.
        updateStatus();
        return;
    }
    host_->signOut();
}

// Sets the offset and the dots together. The history is not told here; that follows from
// scrollViewDidScroll when the offset crosses to another page.
void NumpadViewController::moveToPage(int page, bool animated) {
    const ui::Point offset{page * scrollView_->frame().width(), scrollView_->contentOffset().y};
    scrollView_->setContentOffset(offset, animated);
    pageController_->setCurrentPage(page);
}

void NumpadViewController::swipeLeftDoMethod() {
    moveToPage(1, true);
}
void NumpadViewController::swipeRightDoMethod() {
    moveToPage(0, true);
}
void NumpadViewController::displayRecentsView() {
    moveToPage(1, false);
}
void NumpadViewController::disAppearRecentsView() {
    moveToPage(0, false);
}

void NumpadViewController::scrollViewDidScroll(ui::ScrollView& scroll) {
    const int page = pageForOffset(scroll.contentOffset().x, scroll.frame().width());
    pageController_->setCurrentPage(page);
    // One drag reports many offsets, so the history is told only when the page differs from the
    // last one. At width 320 that happens as the offset passes 160.
    if (page != lastPage_) {
        lastPage_ = page;
        if (page != 0)
            recentsView_->viewAppear();
        else
            recentsView_->viewDisAppear();
    }
}

void NumpadViewController::pageTurn() {
    if (pageController_->currentPage() != 0)
        recentsView_->viewAppear();
    else
        recentsView_->viewDisAppear();
}

void NumpadViewController::dataSetChange() {
    if (contactSegmentedControl_->selectedSegmentIndex() == 0)
        recentsView_->allHistory();
    else
        recentsView_->missHistory();
}

void NumpadViewController::historyClear() {
    recentsView_->histroyClear();
}

// While details are open, Back replaces Numpad and the filter is hidden; historyBack or the second
// detail handler reverses this.
void NumpadViewController::historyDetailSet() {
    backBtn_->setHidden(false);
    backNumpadBtn_->setHidden(true);
    contactSegmentedControl_->setHidden(true);
}

// Restores the list's header and has the history view leave the details; the scroll page does not
// change.
void NumpadViewController::historyBack() {
    backBtn_->setHidden(true);
    backNumpadBtn_->setHidden(false);
    recentsView_->backIconClick();
    contactSegmentedControl_->setHidden(false);
}

} // namespace zavrel::dialer
