/*
 * Runs the landscape whiteboard screen: a scrollable drawing page with a sliding tool bar, a page
 * carousel and several pop-up panels over it. What the user draws arrives through the pad's
 * delegate methods and goes to the group through commands_, while what the session receives is
 * replayed onto the page through target_ and pages_. viewDidLoad builds the widgets and the
 * objects the session needs, and the first viewWillAppear makes the session and the commands, so
 * code that can run earlier tests those two for null. Many controls are found again by tag, and
 * the action sheets share one click handler steered by chooseAction.
 */
#include "whiteboard/screens/WhiteBoardViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "engine/services/DataApp.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ReflectionView.h"
#include "platform/ui/Ui.h"
#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/screens/WBData.h"
#include "whiteboard/screens/WbToolImages.h"
#include "whiteboard/screens/WbValuePicker.h"

namespace zavrel::whiteboard {

namespace {

// The mode is the number that setPaintMode takes, the image is a name for wbToolImage, and the
// label is the untranslated text that setSelectedTool passes through ui::localized.
struct ToolLook {
    int mode;
    const char* image;
    const char* label;
};
// The current-tool button's picture and caption for each tool that has one.
constexpr ToolLook kToolLooks[] = {
    {0, "line_s3", "Line"},           {1, "brush_s3", "Brush"},   {2, "easer_s3", "Eraser"},
    {3, "rectangle_s3", "Rectangle"}, {4, "circle_s3", "Circle"}, {5, "ellipse_s3", "Ellipse"},
    {7, "hand_s3", "Move"},           {10, "zoom_in_s3", "Zoom"}, {11, "select_move_s3", "Select"},
    {12, "edit_s3", "Edit"},          {13, "mark_s3", "Mark"}};

// The content width is a minimum: viewDidLoad takes the larger of it and the place where the tool
// box's own content ends.
constexpr double kToolBarHeight = 50, kToolBarContent = 460;

// The caller still has to add the action and put the button into a parent view.
std::shared_ptr<ui::Button> imageButton(const ui::Rect& frame, const std::string& image) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setBackgroundImage(wbToolImage(image));
    return b;
}

} // namespace

// The account is kept until the first viewWillAppear, which builds the session from it.
WhiteBoardViewController::WhiteBoardViewController(WbSessionConfig account) : config_(std::move(account)) {
    // A landscape screen: the window takes the landscape shape while it shows.
    setLandscapeOnly(true);
}

// The views and controllers are held by shared pointers and may outlive this screen, so their
// links back to it are cut first. The null tests are needed because the screen can go before
// viewDidLoad has built anything.
WhiteBoardViewController::~WhiteBoardViewController() {
    if (markTimer_) markTimer_->invalidate();
    if (newSlideTimer_) newSlideTimer_->invalidate();
    if (participantsTimer_) participantsTimer_->invalidate();
    if (scrollView_) scrollView_->setDelegate(nullptr);
    if (colorPicker_) colorPicker_->setDelegate(nullptr);
    if (pickerView_) {
        pickerView_->setDataSource(nullptr);
        pickerView_->setDelegate(nullptr);
    }
    if (docList_) docList_->setDelegate(nullptr);
    if (coverFlowDoc_) {
        coverFlowDoc_->setDataSource(nullptr);
        coverFlowDoc_->setDelegate(nullptr);
    }
    if (buddyListView_) buddyListView_->setDelegate(nullptr);
    if (actionSheetChoose_) actionSheetChoose_->setDelegate(nullptr);
    if (serverTxt_) serverTxt_->setDelegate(nullptr);
    if (currentlyEditingView_) currentlyEditingView_->setDelegate(nullptr);
    if (imagePicker_) imagePicker_->setDelegate(nullptr);
    // The session was given host_ as a plain pointer, so that link is cut while both objects still
    // exist.
    if (session_) session_->detachHost();
    // The session's threads end before what they reach goes.
    commands_.reset();
    // commands_ was built on a reference to this session and is therefore reset before it. The
    // session in its turn refers to target_, which has to be alive until this line is done.
    session_.reset();
    // A report from the pad before this point still lands in the syn methods, which do nothing
    // once commands_ is null.
    if (pad_) pad_->setDrawwingDelegate(nullptr);
    if (mToolBox_) mToolBox_->setToolBoxDelegate(nullptr);
}

void WhiteBoardViewController::loadView() {
    auto v = std::make_shared<ui::View>(ui::Rect(0, 0, W, kHeight));
    v->setBackgroundColor(ui::Color::white());
    setView(v);
}

// The order follows what each part needs: pages_ takes the pad by reference, target_ takes pages_,
// and host_ takes the root view. The build methods come before setPaintMode and before the host's
// callbacks are set, because those reach into the widgets they create.
void WhiteBoardViewController::viewDidLoad() {
    ui::View& root = *view();
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, kHeight));
    scrollView_->setContentSize({900, 750});
    scrollView_->setScrollEnabled(false);
    scrollView_->setDelegate(this);
    root.addSubview(scrollView_);
    pad_ = std::make_shared<UIFGView>(ui::Rect(0, 0, 900, 750));
    pad_->setDrawwingDelegate(this);
    scrollView_->addSubview(pad_);
    scrollView_->setMaximumZoomScale(3.0);
    scrollView_->setMinimumZoomScale(0.3);
    auto doubleTap = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer&) { scrollViewDoubleTapped(); }));
    doubleTap->numberOfTapsRequired = 2;
    scrollView_->addGestureRecognizer(doubleTap);
    auto twoFingers = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer&) { scrollViewTwoFingerTapped(); }));
    twoFingers->numberOfTouchesRequired = 2;
    scrollView_->addGestureRecognizer(twoFingers);
    pages_ = std::make_unique<WbPageController>(*pad_);
    // Undo and Redo look as the page's objects and cursor are, whoever changed them.
    pad_->mainPad().onCanvasChanged = [this] {
        const CanvasModel& m = pad_->mainPad().model();
        updateUndoUI(m.getTrackCount(), m.getDrawIndex());
    };
    target_ = std::make_unique<WbScreenReplayTarget>(*pages_);
    pages_->navigated = [this] { navigated(); };
    // A member's pan: the page follows (the zoom is the member's own), as far as this window's page
    // reaches, so that a member's larger page or zoom never scrolls it out of sight.
    target_->onContentOffset = [this](double x, double y) {
        // std::clamp needs a lower bound that is not above the upper one, so the upper bound is
        // raised to the lower where the page is smaller than the window. With a range of 0 to 300
        // an x of 500 becomes 300; with a range of 0 to -20 it becomes 0.
        const ui::Point low = scrollView_->minimumContentOffset(), high = scrollView_->maximumContentOffset();
        scrollView_->setContentOffset(
            {std::clamp(x, low.x, std::max(low.x, high.x)), std::clamp(y, low.y, std::max(low.y, high.y))},
            true);
    };
    target_->onServerMessage = [this](const std::string& message) {
        auto alert = ui::AlertView::create(ui::localized("Message from server"), message, nullptr,
                                           ui::localized("OK"));
        alert->setTag(203);
        alert->setPresenter(*this);
        alert->show();
    };
    target_->onWebPage = [this](const std::string& url) { openWebPage(url); };

    // The bar ends 48 points short of the right edge, which leaves room for the column that
    // buildCurrentTool fills.
    mToolBox_ = std::make_shared<ToolBox>(ui::Rect(0, 0, W - 48, kToolBarHeight));
    mToolBox_->setController(this);
    mToolBox_->setToolBoxDelegate(this);
    root.addSubview(mToolBox_);

    // WBData is shared state reached through a static accessor, so values from an earlier board
    // would still be in it. The reset has to come before setPaintMode below, which stores the
    // starting tool there.
    WBData::resetInstance();
    // Ticks once a second for the marker. Disconnecting and exit() stop it, and choosing the
    // marker tool starts it again.
    markTimer_ = foundation::Timer::scheduledTimer(1.0, true, ui::tiedTo(*this, [this](foundation::Timer&) {
                                                       if (pad_) pad_->mainPad().markBlind();
                                                   }));
    buildShapeSelection();
    buildSettingsPanel();
    buildTextPanel();
    buildNavigation();
    buildPageWidgets();
    buildCurrentTool();
    // Starts slid out: only the current-tool button shows.
    mToolBox_->setContentSize({std::max(kToolBarContent, mToolBox_->contentEnd()), kToolBarHeight});
    mToolBox_->setFrame(ui::Rect(560, 0, W - 48, kToolBarHeight));
    // Starts with the Move tool. This call also locks the zoom at 1 and turns scrolling on,
    // replacing the settings made above. It must follow buildCurrentTool, since it changes the
    // picture and caption of that button.
    setPaintMode(7);
    host_ = std::make_unique<WbSessionViewHost>(root);
    host_->onReturnToCall = [this] { returnToCall(); };
    // A join's failure is told once the board has gone: an alert shown over the landscape board
    // would stay laid out for it when the window turns upright again.
    host_->holdJoinFailure = true;
    buildConnectionPanel();
    host_->onConnectTitle = [this](const std::string& t) { mBtnConnected_->setTitle(ui::localized(t)); };
    // buildConnectionPanel leaves Invite disabled and connect() disables it on both of its paths,
    // so this report from the host is what turns it on.
    host_->onInviteEnabled = [this](bool on) { btnInvite_->setEnabled(on); };
    host_->onParticipants = [this](const std::vector<WbParticipant>& participants) {
        // An answer that comes after Disconnect does not fill the list it emptied.
        if (session_ && session_->isConnected()) buddyListView_->setEntries(participants);
    };
}

// Two layers share the right-hand column: the collapse button on its backdrop, and above them
// toolSeletedView_ with the current tool. Adding them in this order makes the upper layer cover
// the lower, so expandTool only has to hide the upper one to bring the collapse button into reach.
void WhiteBoardViewController::buildCurrentTool() {
    ui::View& root = *view();
    const ui::Rect at(W - 48, 0, 48, kToolBarHeight);
    auto backdrop = std::make_shared<ui::ImageView>(wbToolImage("wb_tool_bg.png"));
    backdrop->setFrame(at);
    backdrop->setAlpha(0.8);
    root.addSubview(backdrop);
    collapseBtn_ = imageButton(ui::Rect(W - 48, 3, 44, 44), "collapse_tool");
    collapseBtn_->addTarget(
        *this, [this] { collapseTool(); }, ui::TouchUpInside);
    root.addSubview(collapseBtn_);

    toolSeletedView_ = std::make_shared<ui::View>(at);
    toolSeletedView_->setBackgroundColor(ui::Color::clear());
    auto bg = std::make_shared<ui::ImageView>(wbToolImage("wb_tool_bg.png"));
    bg->setFrame(ui::Rect(0, 0, 48, kToolBarHeight));
    bg->setAlpha(0.8);
    toolSeletedView_->addSubview(bg);
    auto button = imageButton(ui::Rect(5, 3, 35, 35), "hand_s3");
    // This tag and the label's tag are how setSelectedTool finds the two controls when the tool
    // changes.
    button->setTag(kToolButtonTag);
    button->addTarget(
        *this, [this] { expandTool(); }, ui::TouchUpInside);
    toolSeletedView_->addSubview(button);
    auto label = std::make_shared<ui::Label>(ui::Rect(3, 38, 39, 12));
    label->setTag(kToolLabelTag);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::lightGray());
    label->setFont(ui::Font::boldSystemFont(8));
    label->setBackgroundColor(ui::Color::clear());
    label->setText(ui::localized("Move"));
    toolSeletedView_->addSubview(label);
    root.addSubview(toolSeletedView_);
}

// These are starting states. navigated() later sets the page number and hides the arrow that has
// no page to lead to, while showHideCover() shows the document's name together with the carousel.
void WhiteBoardViewController::buildPageWidgets() {
    ui::View& root = *view();
    docNameLabel_ = std::make_shared<ui::Label>(ui::Rect(68, 172, 200, 40));
    docNameLabel_->setTextColor(ui::Color::white());
    docNameLabel_->setFont(ui::Font::italicSystemFont(20));
    docNameLabel_->setBackgroundColor(ui::Color::clear());
    docNameLabel_->setText("base");
    docNameLabel_->setHidden(true);
    root.addSubview(docNameLabel_);
    nextPageBtn_ = imageButton(ui::Rect(W - 45, 100, 40, 40), "next_page");
    nextPageBtn_->addTarget(
        *this, [this] { nextPage(); }, ui::TouchUpInside);
    root.addSubview(nextPageBtn_);
    prevPageBtn_ = imageButton(ui::Rect(5, 100, 40, 40), "prev_page");
    prevPageBtn_->addTarget(
        *this, [this] { prevPage(); }, ui::TouchUpInside);
    root.addSubview(prevPageBtn_);
    pageIndexLabel_ = std::make_shared<ui::Label>(ui::Rect(0, 0, 40, 20));
    pageIndexLabel_->setText("1");
    pageIndexLabel_->setBackgroundColor(ui::Color::clear());
    pageIndexLabel_->setTextAlignment(ui::TextAlignment::Center);
    pageIndexLabel_->setFont(ui::Font::systemFont(20));
    root.addSubview(pageIndexLabel_);
}

// Fits the view to a parent of either shape. A wide parent is simply filled; an upright one gets
// the view centred on it and turned by a quarter. It can be called repeatedly, because both
// branches begin by clearing the transform.
void WhiteBoardViewController::turnIntoLandscape() {
    ui::View* v = view();
    ui::View* parent = v->superview();
    // Before the view has a parent there is nothing to measure against; viewDidAppear calls this
    // again.
    if (!parent) return;
    const ui::Rect b = parent->bounds();
    if (b.width() >= b.height()) {
        // The window took the landscape shape: the screen fills it, upright.
        ui::View::performWithoutAnimation([&] {
            v->setTransform({});
            v->setFrame(b);
            v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        });
        return;
    }
    ui::View::performWithoutAnimation([&] {
        // The frame of a turned view is not its own size, so the turn is taken off before the
        // frame is set and put back last.
        v->setTransform({});
        v->setAutoresizingMask(ui::AutoresizingNone);
        // The origin may be negative: a 600 by 320 view in a 320 by 600 parent is placed at (-140,
        // 140), and the quarter turn about its centre then makes it cover the parent exactly.
        v->setFrame(ui::Rect((b.width() - W) / 2, (b.height() - kHeight) / 2, W, kHeight));
        v->setTransform(ui::AffineTransform::makeRotation(M_PI / 2));
    });
}

void WhiteBoardViewController::viewWillAppear(bool) {
    // Made once, on the first appearance, and kept until the destructor. The callbacks below hold
    // plain pointers to the session and the commands, which is right only as long as neither is
    // replaced while the screen lives.
    if (!session_) {
        session_ = std::make_unique<WhiteBoardSession>(config_, *target_, host_.get());
        // The commands ask for the page through this callback, so they get the page that is
        // current at the moment of the call and not the one at construction.
        commands_ = std::make_unique<WhiteBoardCommands>(*session_, [this] { return currentPageRef(); });
        // The echo of the user's own pan is not followed.
        commands_->setOnLocalScroll([s = session_.get()] { s->replay().setLocalScroll(true); });
        pages_->doFrameProcess = [s = session_.get()](const std::string& text) { s->replayText(text); };
        pages_->documentsSynchronised = [s = session_.get()] { s->documentsSynchronised(); };
        pages_->pageNavigation = [c = commands_.get()](const std::string& d, int p) { c->navigate(d, p); };
    }
    turnIntoLandscape();
    if (navigationController() && WBData::getInstance().isLogOut) {
        // connect() is a switch: called while joined, it leaves the group.
        if (session_->isConnected()) connect();
        pages_->documents().clear();
        WBData::resetInstance();
        // Written after the reset, so it lands in the instance that stays in use, and the next
        // appearance does not clear the board again.
        WBData::getInstance().isLogOut = false;
    }
}

void WhiteBoardViewController::viewDidAppear(bool) {
    // The presentation has placed the view by now: it turns if it stands upright.
    turnIntoLandscape();
    // viewWillAppear has made the session by now, so no null test is needed.
    session_->appear();
}

// Leaves the group when a board that was opened from a message goes away, unless it makes room for
// the colour picker. changedColor() sets isPauseOnly for that case, and the flag covers one
// disappearance because it is cleared here each time.
void WhiteBoardViewController::viewWillDisappear(bool) {
    if (session_ && session_->isConnected() && isFromMessage && !isPauseOnly) {
        connect();
        isFromMessage = false;
    }
    isPauseOnly = false;
}

// A join failure held back by the host is shown here, after the landscape board has left the
// screen.
void WhiteBoardViewController::viewDidDisappear(bool) {
    if (host_) host_->showPendingJoinFailure();
}

void WhiteBoardViewController::exit() {
    if (session_) session_->exit();
    if (markTimer_) markTimer_->invalidate();
    // Dropping the pointer matters as much as stopping the timer: setPaintMode starts a new one
    // only when markTimer_ is null.
    markTimer_.reset();
}

void WhiteBoardViewController::returnToCall() {
    // Read before closing, because closing can change the answer. A board on screen leaves the
    // pending join message to viewDidDisappear.
    const bool shown = isVisible();
    // The owner's own way of closing comes first, then undoing a presentation, then popping from
    // the navigation stack. One of them runs at most.
    if (onClose)
        onClose();
    else if (presentingViewController())
        dismissViewController(true);
    else if (navigationController())
        navigationController()->popViewController(true);
    // A board that was not on screen does not disappear: what the join says is shown now.
    if (!shown && host_) host_->showPendingJoinFailure();
}

// One key press closes one pop-up, the frontmost that is open, and with none open it leaves the
// board. Once the view is loaded the key counts as handled either way.
bool WhiteBoardViewController::escapeKeyPressed() {
    if (!isViewLoaded()) return false;
    // Each pop-up of the page with what its own way out does (Done, Cancel, a tap beside it).
    const std::vector<std::pair<ui::View*, std::function<void()>>> popUps = {
        {webPage_.get(), [this] { closeWebPage(); }},
        {connectionManagerView_.get(), [this] { backToDraw(); }},
        {drawSettingView_.get(), [this] { settingSave(); }},
        {textInputView_.get(), [this] { textCancel(); }},
        {shapeSelectionView_.get(), [this] { shapeSelectionView_->setHidden(true); }},
        {pageNavigationView_.get(), [this] { pageNavigationView_->setHidden(true); }},
        {coverFlowDoc_.get(), [this] { showHideCover(); }},
    };
    // The carousel slides out of sight instead of being hidden, so its own hidden flag says
    // nothing. It counts as open while btnCover_, the button that brings it up, is hidden.
    auto open = [this](ui::View* v) {
        return v && !v->isHidden() && (v != coverFlowDoc_.get() || btnCover_->isHidden());
    };
    const auto& children = view()->subviews();
    // Later subviews lie in front, so the search runs backwards and meets the topmost pop-up
    // first. The web page may not have been built yet; its null entry then matches no child.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        for (const auto& [popUp, close] : popUps)
            if (popUp == it->get() && open(popUp)) {
                close();
                return true;
            }
    returnToCall();
    return true;
}

// One button for both directions. While joined it leaves the group, empties the member list and
// stops the marker's timer; otherwise it clears the documents and the shared state and asks for a
// group on the server named in the text field.
void WhiteBoardViewController::connect() {
    if (!session_) return;
    if (session_->isConnected()) {
        session_->disconnectButton();
        btnInvite_->setEnabled(false);
        buddyListView_->clear();
        if (markTimer_) markTimer_->invalidate();
        markTimer_.reset();
    } else {
        // A new drawing in a new group.
        pages_->documents().clear();
        WBData::resetInstance();
        btnInvite_->setEnabled(false);
        session_->clientRequestOpenGroup(serverTxt_->text());
        // Set directly, because updateUndoUI() returns early as long as the session is not
        // connected.
        mToolBox_->mUndoBtn()->setBackgroundImage(wbToolImage("undo_g.png"));
        mToolBox_->mRedoBtn()->setBackgroundImage(wbToolImage("redo_g.png"));
    }
}

// Builds the panel hidden; gotoManagerConnection() shows it and backToDraw() hides it again. Its
// buttons and list must exist before the host's callbacks run, since those write into them without
// a null test.
void WhiteBoardViewController::buildConnectionPanel() {
    connectionManagerView_ = std::make_shared<ui::View>(ui::Rect(0, 0, 568, 320));
    connectionManagerView_->setBackgroundColor(ui::Color::white());
    ui::View& panel = *connectionManagerView_;
    auto bar = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 44));
    bar->setBackgroundColor(ui::Color(0, 0, 0, 0.8));
    auto done = std::make_shared<ui::Button>(ui::Rect(8, 7, 60, 30));
    done->setTitle(ui::localized("Done"));
    done->setTitleColor(ui::Color::white());
    done->setTitleFont(ui::Font::boldSystemFont(16));
    done->addTarget(
        *this, [this] { backToDraw(); }, ui::TouchUpInside);
    bar->addSubview(done);
    panel.addSubview(bar);
    // To the panel's right edge: the landscape window is wider than the two bars' first layout.
    auto bar2 = std::make_shared<ui::View>(ui::Rect(320, 0, W - 320, 44));
    bar2->setBackgroundColor(ui::Color(0, 0, 0, 0.8));
    panel.addSubview(bar2);
    auto label = std::make_shared<ui::Label>(ui::Rect(103, 50, 100, 30));
    label->setText(ui::localized("Server"));
    label->setBackgroundColor(ui::Color::clear());
    panel.addSubview(label);
    // connect() reads this field when it opens a group, so an edited address counts from the next
    // Connect.
    serverTxt_ = std::make_shared<ui::TextField>(ui::Rect(165, 55, 220, 30));
    serverTxt_->setText(swsServer);
    serverTxt_->setBackgroundColor(ui::Color::white());
    serverTxt_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    serverTxt_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    serverTxt_->setReturnKeyType(ui::ReturnKeyType::Done);
    serverTxt_->setDelegate(this);
    panel.addSubview(serverTxt_);
    // Its table takes the list's own frame, origin included, so it lies 70 points further down: 180
    // points high (not 200) it ends at the panel's bottom, with its last member in sight.
    buddyListView_ = std::make_shared<BuddyView>(ui::Rect(0, 70, W, 180));
    buddyListView_->setDelegate(this);
    buddyListView_->setUserName(engine::DataApp::getInstance().username());
    panel.addSubview(buddyListView_);
    mBtnConnected_ = std::make_shared<ui::Button>(ui::Rect(105, 95, 140, 35), ui::ButtonType::RoundedRect);
    mBtnConnected_->setTitle(ui::localized("Connect"));
    mBtnConnected_->addTarget(
        *this, [this] { connect(); }, ui::TouchUpInside);
    panel.addSubview(mBtnConnected_);
    btnInvite_ = std::make_shared<ui::Button>(ui::Rect(255, 95, 130, 35), ui::ButtonType::RoundedRect);
    btnInvite_->setTitle(ui::localized("Invite"));
    // Until the group is joined there is no group to invite to.
    btnInvite_->setEnabled(false);
    btnInvite_->addTarget(
        *this, [this] { invite(); }, ui::TouchUpInside);
    panel.addSubview(btnInvite_);
    connectionManagerView_->setHidden(true);
    view()->addSubview(connectionManagerView_);
}

void WhiteBoardViewController::gotoManagerConnection() {
    connectionManagerView_->setHidden(false);
    view()->bringSubviewToFront(connectionManagerView_.get());
    // Who is on the board now, and again while the panel shows: members come and go.
    if (session_) session_->requestParticipants();
    // A timer left over from an earlier opening is stopped before its pointer is overwritten.
    // Otherwise two would go on asking for members, and backToDraw() could stop just the newer
    // one.
    if (participantsTimer_) participantsTimer_->invalidate();
    participantsTimer_ = foundation::Timer::scheduledTimer(kParticipantsRefresh, true,
                                                           ui::tiedTo(*this, [this](foundation::Timer&) {
                                                               if (session_) session_->requestParticipants();
                                                           }));
}

// Also ends the regular request for members, which is needed only while the panel shows, and takes
// the keyboard away from the server field.
void WhiteBoardViewController::backToDraw() {
    connectionManagerView_->setHidden(true);
    serverTxt_->resignFirstResponder();
    if (participantsTimer_) participantsTimer_->invalidate();
    participantsTimer_.reset();
}

// The invitation goes out through messenger; without it, or before there is a session, the tap
// leaves a warning in the log and nothing else.
void WhiteBoardViewController::invite() {
    if (!session_ || !messenger) {
        TSK_DEBUG_WARN("whiteboard invitation: no way to send it");
        return;
    }
    host_->invite(*session_, messenger);
}

bool WhiteBoardViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void WhiteBoardViewController::textFieldDidEndEditing(ui::TextField& field) {
    field.resignFirstResponder();
}

// Documents count their pages from 0 and the commands count from 1, hence the added one: currPage
// 0 is sent as page 1. With no current document the id falls back to "base".
WbPageRef WhiteBoardViewController::currentPageRef() const {
    const DocumentObj* d = pages_->documents().document(pages_->documents().currDocument());
    return WbPageRef{d ? d->documentId : "base", pages_->documents().currPage() + 1};
}

// Runs after the page controller has moved, whether the user or the group caused it, and brings
// the widgets into line. On the last of three pages currPage is 2: the label reads "3", the next
// arrow is hidden because 3 <= 3, and the previous arrow stays.
void WhiteBoardViewController::navigated() {
    WbDocuments& docs = pages_->documents();
    const DocumentObj* d = docs.currentDocument();
    pageIndexLabel_->setText(std::to_string(docs.currPage() + 1));
    docNameLabel_->setText(d ? d->documentName : "");
    prevPageBtn_->setHidden(docs.currPage() == 0);
    nextPageBtn_->setHidden(!d || d->numberOfPage() <= docs.currPage() + 1);
    // The list is given new names only if they differ, so turning a page within a document leaves
    // it alone.
    if (docList_->mDocumentName() != docs.documentNames()) docList_->setDocumentNames(docs.documentNames());
    finishReloadCoverFlow(docs.currDocument());
}

// Builds the document chooser, the carousel and the buttons that go with it. Those buttons are
// siblings of the carousel and not its children, so they do not move with it, and showHideCover()
// has to show, hide and raise them one by one.
void WhiteBoardViewController::buildNavigation() {
    ui::View& root = *view();
    // Over the whole board: nothing under the chooser takes a tap.
    pageNavigationView_ = std::make_shared<ui::View>(ui::Rect(0, 0, W, kHeight));
    pageNavigationView_->setBackgroundColor(ui::Color::white(0.5, 0.7));
    pageNavigationView_->setHidden(true);
    docList_ = std::make_shared<DocumentListView>(ui::Rect(70, 21, 225, 270));
    docList_->setDelegate(this);
    pageNavigationView_->addSubview(docList_);
    root.addSubview(pageNavigationView_);

    coverFlowDoc_ = std::make_shared<ui::Carousel>(ui::Rect(0, kCoverY, W, kCoverHeight));
    coverFlowDoc_->setReflectionAlpha(0);
    coverFlowDoc_->setType(ui::CarouselType::CoverFlow);
    coverFlowDoc_->setDataSource(this);
    coverFlowDoc_->setDelegate(this);
    auto strip = std::make_shared<ui::ImageView>(wbToolImage("wb_tool_bg.png"));
    strip->setFrame(ui::Rect(0, 0, W, 44));
    strip->setAlpha(0.8);
    coverFlowDoc_->addSubview(strip);
    // Fires when another item reaches the centre, so that OK follows the page being looked at.
    coverFlowDoc_->onCurrentItemChanged = ui::tiedTo(*this, [this](size_t) { updateOkButton(); });
    root.addSubview(coverFlowDoc_);

    const ui::Rect c(0, kCoverY, W, kCoverHeight);
    struct Widget {
        int tag;
        const char* image;
        ui::Rect frame;
        void (WhiteBoardViewController::*action)();
    } widgets[] = {
        {kNewPageTag, "add_slide", {c.width() - 55, c.y() + 40, 48, 48}, &WhiteBoardViewController::newPage},
        {kGotoPageTag, "goto_slide", {25, c.y() + 2, 40, 40}, &WhiteBoardViewController::gotoPage},
        {kHideCoverTag,
         "hideCoverFlow.png",
         {c.width() - 45, c.y(), 40, 40},
         &WhiteBoardViewController::showHideCover},
        {kOkSlideTag, "WB_Ok", {c.width() - 237, c.y() + 52, 35, 35}, &WhiteBoardViewController::okSlidePage},
    };
    for (const auto& w : widgets) {
        auto b = imageButton(w.frame, w.image);
        b->setTag(w.tag);
        b->setHidden(true);
        // The member pointer is copied into the callback, because the table it comes from is gone
        // when this method returns.
        b->addTarget(
            *this, [this, action = w.action] { (this->*action)(); }, ui::TouchUpInside);
        root.addSubview(b);
    }
    // The current page is the one in the centre at first, so there is nothing to confirm yet;
    // updateOkButton() enables the button later.
    root.viewWithTag(kOkSlideTag)->setUserInteractionEnabled(false);
    if (auto* ok = dynamic_cast<ui::Button*>(root.viewWithTag(kOkSlideTag))) ok->setEnabled(false);
    btnCover_ = imageButton(ui::Rect(c.width() - 40, c.y() + c.height() - 45, 40, 40), "goto_slide_s3.png");
    btnCover_->addTarget(
        *this, [this] { showHideCover(); }, ui::TouchUpInside);
    root.addSubview(btnCover_);
    // Out of sight until asked for.
    ui::Rect f = coverFlowDoc_->frame();
    // The same resting place that showHideCover() slides the carousel back to, so the two have to
    // change together.
    f.origin.y = kHeight;
    coverFlowDoc_->setFrame(f);
}

// Refills the carousel with the pages of one document; an index without a document leaves it
// empty.
void WhiteBoardViewController::finishReloadCoverFlow(int documentIndex) {
    const DocumentObj* d = pages_->documents().document(documentIndex);
    // Set before reloadData(), since viewForItemAtIndex() builds the path of the page's picture
    // from this id.
    coverFlowDocument_ = d ? d->documentId : std::string();
    itemsCoverFlow_.clear();
    for (int i = 0; d && i < d->numberOfPage(); ++i)
        itemsCoverFlow_.push_back(i);
    coverFlowDoc_->reloadData();
    // The carousel moves to the current page only when it shows the current document, because the
    // page number belongs to that document. The jump is not animated.
    if (!itemsCoverFlow_.empty() && documentIndex == pages_->documents().currDocument())
        coverFlowDoc_->scrollToItemAtIndex(size_t(pages_->documents().currPage()), false);
    updateOkButton();
}

size_t WhiteBoardViewController::numberOfItemsInCarousel(ui::Carousel&) {
    return itemsCoverFlow_.size();
}

std::shared_ptr<ui::View> WhiteBoardViewController::viewForItemAtIndex(ui::Carousel&, size_t index,
                                                                       std::shared_ptr<ui::View> reusing) {
    // The cast gives null both for no view at all and for a view of another type; in either case,
    // or when a part is missing, a new item is built below.
    auto item = std::dynamic_pointer_cast<ui::ReflectionView>(reusing);
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::Label> label;
    if (item) {
        for (const auto& v : item->subviews()) {
            if (!button) button = std::dynamic_pointer_cast<ui::Button>(v);
            if (!label) label = std::dynamic_pointer_cast<ui::Label>(v);
        }
    }
    if (!button || !label) {
        item = std::make_shared<ui::ReflectionView>(ui::Rect(0, 0, 80, 80));
        item->setReflectionAlpha(0.4);
        item->setReflectionGap(1);
        item->setReflectionScale(0.6);
        button = std::make_shared<ui::Button>(ui::Rect(0, 15, 80, 80));
        button->setClipsToBounds(true);
        button->setBorderWidth(3);
        button->setBorderColor(ui::Color::green());
        item->addSubview(button);
        label = std::make_shared<ui::Label>(ui::Rect(45, 57, 50, 50));
        label->setBackgroundColor(ui::Color::clear());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setFont(ui::Font::systemFont(20));
        item->addSubview(label);
    }
    // A reused item follows its new page entirely: tag, picture and number.
    const int page = index < itemsCoverFlow_.size() ? itemsCoverFlow_[index] : int(index);
    button->setTag(page);
    label->setTag(page);
    label->setText(std::to_string(page + 1));
    // The page's picture is read from its file each time an item is asked for, so a reload picks
    // up a newer one. If none can be read, the item shows a white page with its number.
    const ui::Image image = ui::Image::fromFile(FileUtils::pageImagePath(coverFlowDocument_, page));
    button->setBackgroundImage(image);
    button->setBackgroundColor(image.isNull() ? ui::Color::white() : ui::Color::clear());
    item->update();
    return item;
}

// Spreads the items 10 percent further apart and passes the other options through unchanged.
double WhiteBoardViewController::valueForOption(ui::Carousel&, ui::CarouselOption option, double value) {
    return option == ui::CarouselOption::Spacing ? value * 1.1 : value;
}

// OK makes sense only when the centred page is not the one already shown. With the carousel down,
// which is when btnCover_ is visible, the button is hidden and there is nothing to update.
void WhiteBoardViewController::updateOkButton() {
    if (!btnCover_->isHidden()) return;
    if (auto* ok = dynamic_cast<ui::Button*>(view()->viewWithTag(kOkSlideTag))) {
        const bool other = int(coverFlowDoc_->currentItemIndex()) != pages_->documents().currPage();
        ok->setEnabled(other);
        ok->setUserInteractionEnabled(other);
    }
}

void WhiteBoardViewController::gotoPage() {
    pageNavigationView_->setHidden(false);
    view()->bringSubviewToFront(pageNavigationView_.get());
}

void WhiteBoardViewController::changeDocument(int row) {
    WbDocuments& docs = pages_->documents();
    // A row that cannot be made current leaves the chooser open and the board as it was. After a
    // success currentDocument() can be used without a null test.
    if (!docs.setCurrentDocument(row)) return;
    pageNavigationView_->setHidden(true);
    const DocumentObj& d = *docs.currentDocument();
    docNameLabel_->setText(d.documentName);
    // Pages are counted from 1 here: another document opens at its first page.
    if (commands_) commands_->navigate(d.documentId, 1);
    finishReloadCoverFlow(row);
}

// The page goes to navigate() unchanged, so it has to be counted from 1. The chooser closes even
// when there is no document to move in.
void WhiteBoardViewController::pageNavigation(int page) {
    const DocumentObj* d = pages_->documents().currentDocument();
    if (d && commands_) commands_->navigate(d->documentId, page);
    pageNavigationView_->setHidden(true);
}

// Goes to the centred page. Carousel items count from 0, so item 2 is sent as page 3; with an
// empty carousel nothing is sent, because its index would name no page.
void WhiteBoardViewController::okSlidePage() {
    const DocumentObj* d = pages_->documents().currentDocument();
    if (d && commands_ && !itemsCoverFlow_.empty())
        commands_->navigate(d->documentId, int(coverFlowDoc_->currentItemIndex()) + 1);
    pageNavigationView_->setHidden(true);
    if (auto* ok = dynamic_cast<ui::Button*>(view()->viewWithTag(kOkSlideTag))) {
        const bool other = int(coverFlowDoc_->currentItemIndex()) != pages_->documents().currPage();
        ok->setEnabled(other);
        ok->setUserInteractionEnabled(other);
    }
}

void WhiteBoardViewController::showHideCover() {
    ui::View& root = *view();
    // True when the carousel is up now, so the call takes it down. The same value then hides the
    // buttons and the document's name, and its opposite hides btnCover_.
    const bool up = btnCover_->isHidden();
    ui::View::animate(0.2, [&] {
        ui::Rect f = coverFlowDoc_->frame();
        f.origin.y = up ? kHeight : kCoverY;
        coverFlowDoc_->setFrame(f);
    });
    for (int tag : {kHideCoverTag, kNewPageTag, kGotoPageTag, kOkSlideTag})
        root.viewWithTag(tag)->setHidden(up);
    docNameLabel_->setHidden(up);
    btnCover_->setHidden(!up);
    if (up) {
        btnCover_->setBackgroundImage(wbToolImage("goto_slide_s3.png"));
    } else {
        // Raised above the carousel one by one, since it is a sibling of theirs and could cover
        // them.
        for (int tag : {kHideCoverTag, kNewPageTag, kGotoPageTag, kOkSlideTag})
            root.bringSubviewToFront(root.viewWithTag(tag));
        root.bringSubviewToFront(docNameLabel_.get());
        // Has to come after btnCover_ was hidden above, because updateOkButton() returns while
        // that button shows.
        updateOkButton();
    }
}

void WhiteBoardViewController::newPage() {
    if (!commands_) return;
    commands_->newPage();
    // The button rests 3 s, so one tap asks for one page.
    if (auto* b = dynamic_cast<ui::Button*>(view()->viewWithTag(kNewPageTag))) b->setEnabled(false);
    // A single shot that switches the button on again; neither an answer from the group nor the
    // new page itself does so.
    newSlideTimer_ = foundation::Timer::scheduledTimer(
        3.0, false, ui::tiedTo(*this, [this](foundation::Timer&) { endNewSlide(); }));
}

void WhiteBoardViewController::endNewSlide() {
    if (auto* b = dynamic_cast<ui::Button*>(view()->viewWithTag(kNewPageTag))) b->setEnabled(true);
}

// currPage counts from 0 and navigate() from 1, so the next page is currPage + 2. On the first of
// three pages 3 <= 1 is false and page 2 is asked for; on the last, 3 <= 3 ends the call.
void WhiteBoardViewController::nextPage() {
    const DocumentObj* d = pages_->documents().currentDocument();
    if (!d || !commands_ || d->numberOfPage() <= pages_->documents().currPage() + 1) return;
    commands_->navigate(d->documentId, pages_->documents().currPage() + 2);
}

// Passing currPage unchanged already names the page before: on the third page it is 2, and page 2
// counted from 1 is the one wanted.
void WhiteBoardViewController::prevPage() {
    const DocumentObj* d = pages_->documents().currentDocument();
    if (!d || !commands_ || pages_->documents().currPage() == 0) return;
    commands_->navigate(d->documentId, pages_->documents().currPage());
}

// A mode without an entry in the table, such as 8 for text, leaves the button showing the tool
// chosen before.
void WhiteBoardViewController::setSelectedTool(int mode) {
    for (const auto& look : kToolLooks) {
        if (look.mode != mode) continue;
        if (auto* b = dynamic_cast<ui::Button*>(toolSeletedView_->viewWithTag(kToolButtonTag)))
            b->setBackgroundImage(wbToolImage(look.image));
        if (auto* l = dynamic_cast<ui::Label*>(toolSeletedView_->viewWithTag(kToolLabelTag)))
            l->setText(ui::localized(look.label));
    }
}

// Switches the whole screen to a tool: the button's look, the zoom limits, scrolling, and at last
// the pad and the shared state. The zoom tool frees the zoom; the others lock it, and of those
// Move alone lets the page scroll.
void WhiteBoardViewController::setPaintMode(int mode) {
    setSelectedTool(mode);
    if (mode == kModeZoom) {
        unlockZoom();
    } else {
        if (mode == kModeMark) {
            // The null pointer reports the marker tool without any points; synMarker() below
            // passes the address of real values instead.
            if (commands_) commands_->synMarker(nullptr);
            // The timer is gone after a disconnect or exit(), and the test keeps a second one from
            // being started beside a running one.
            if (!markTimer_)
                markTimer_ = foundation::Timer::scheduledTimer(
                    1.0, true,
                    ui::tiedTo(*this, [this](foundation::Timer&) { pad_->mainPad().markBlind(); }));
        }
        lockZoom();
        scrollView_->setScrollEnabled(mode == 7);
    }
    // Text only opens its panel. The return comes before the mode is stored, so the pad and WBData
    // keep the tool that was in use.
    if (mode == 8) {
        showTextPanel();
        return;
    }
    // Choosing a tool completes a box that is showing.
    if (currentlyEditingView_ && !currentlyEditingView_->isHidden()) pad_->endImageEdit();
    pad_->mainPad().setPaintMode(mode);
    WBData::getInstance().paintMode = mode;
}

void WhiteBoardViewController::showTextPanel() {
    // A box that is showing is completed first.
    if (currentlyEditingView_ && !currentlyEditingView_->isHidden()) pad_->endImageEdit();
    textInputView_->setHidden(false);
    view()->bringSubviewToFront(textInputView_.get());
    // The panel is for typing the text: its field has the keyboard at once.
    textInputView_->viewWithTag(kTextFieldTag)->becomeFirstResponder();
}

void WhiteBoardViewController::textInput() {
    showTextPanel();
}

// The pad and the shared state hold the colour separately, so both are written to keep them in
// step.
void WhiteBoardViewController::setLineColor(const WbColor& color) {
    pad_->mainPad().setMLineColor(color);
    WBData::getInstance().lineColor = color;
}

// Slides the bar in and uncovers the collapse button by hiding the layer above it. The page number
// moves down by the bar's height so that the bar does not cover it. That move is relative, so
// expanding and collapsing must alternate or the number drifts by 50 points a call.
void WhiteBoardViewController::expandTool() {
    ui::View::animate(0.2, [this] {
        ui::Rect f = mToolBox_->frame();
        f.origin.x = 0;
        mToolBox_->setFrame(f);
    });
    toolSeletedView_->setHidden(true);
    ui::Rect f = pageIndexLabel_->frame();
    f.origin.y += kToolBarHeight;
    pageIndexLabel_->setFrame(f);
}

// The reverse of expandTool(): the bar slides out to the right, the current-tool layer covers the
// collapse button again and the page number returns to the top.
void WhiteBoardViewController::collapseTool() {
    ui::View::animate(0.4, [this] {
        ui::Rect f = mToolBox_->frame();
        f.origin.x = 580;
        mToolBox_->setFrame(f);
    });
    toolSeletedView_->setHidden(false);
    ui::Rect f = pageIndexLabel_->frame();
    f.origin.y -= kToolBarHeight;
    pageIndexLabel_->setFrame(f);
}

// Told from the bar's frame and not from a flag: after expandTool() its x is 0, which lies left of
// the current-tool column.
bool WhiteBoardViewController::toolBarShown() const {
    return mToolBox_->frame().origin.x < W - 48;
}

void WhiteBoardViewController::toolBox_UndoTag(ToolBox&) {
    pad_->mainPad().model().undo();
}

void WhiteBoardViewController::toolBox_RedoTag(ToolBox&) {
    pad_->mainPad().model().redo();
}

void WhiteBoardViewController::toolBox_ClearAllTag(ToolBox&) {
    // The group is told through the commands, which may not exist yet; the user's own page is
    // cleared directly in either case.
    if (commands_) commands_->clear();
    pad_->mainPad().model().clear();
}

// The page's reports, as commands to the group.
void WhiteBoardViewController::synDrawLine(const Values& v, const WbColor& c, float w, int s) {
    if (commands_) commands_->synDrawLine(v, c, w, s);
}
void WhiteBoardViewController::synDrawRect(const Values& v, const WbColor& c, float w, int s, int f) {
    if (commands_) commands_->synDrawRect(v, c, w, s, f);
}
void WhiteBoardViewController::synDrawCircle(const Values& v, const WbColor& c, float w, int s, int f) {
    if (commands_) commands_->synDrawCircle(v, c, w, s, f);
}
void WhiteBoardViewController::synDrawEllipse(const Values& v, const WbColor& c, float w, int s, int f) {
    if (commands_) commands_->synDrawEllipse(v, c, w, s, f);
}
void WhiteBoardViewController::synBrush(const Values& v, const WbColor& c, float w, int s) {
    if (commands_) commands_->synBrush(v, c, w, s);
}
void WhiteBoardViewController::synERASE(const Values& v) {
    if (commands_) commands_->synERASE(v);
}
// Sets the look of both buttons from the number of tracks and the place of the cursor among them.
// Outside a session they keep the look they have.
void WhiteBoardViewController::updateUndoUI(int count, int atIndex) {
    if (!session_ || !session_->isConnected()) return;
    bool undo = false, redo = false;
    if (count > 0) {
        // An index outside the tracks means that none has been undone. With 3 tracks, index 3 or
        // -1 allows undo alone, 1 allows both, and 0 allows redo alone; with no tracks neither is
        // allowed.
        if (atIndex < 0 || atIndex >= count) {
            undo = true;
        } else {
            undo = atIndex > 0;
            redo = true;
        }
    }
    mToolBox_->mUndoBtn()->setBackgroundImage(wbToolImage(undo ? "undo_p.png" : "undo_g.png"));
    mToolBox_->mRedoBtn()->setBackgroundImage(wbToolImage(redo ? "redo_p.png" : "redo_g.png"));
}

void WhiteBoardViewController::synUndoControl() {
    if (commands_) commands_->synUndoControl();
}
void WhiteBoardViewController::synRedoControl() {
    if (commands_) commands_->synRedoControl();
}
void WhiteBoardViewController::synMoving(int index, float x, float y) {
    if (commands_) commands_->synMoving(index, x, y);
}
void WhiteBoardViewController::synEditProperties(const WbColor& c, float w, int index) {
    if (commands_) commands_->synEditProperties(c, w, index);
}
void WhiteBoardViewController::synMarker(const Values& v) {
    // Passed by address because the command takes a pointer, where null has a meaning of its own
    // (see setPaintMode).
    if (commands_) commands_->synMarker(&v);
}

} // namespace zavrel::whiteboard

namespace zavrel::whiteboard {

// The page view is built on the first address and reused for later ones, so its Done button and
// web view exist once. Loading comes before showing, and the view is then raised above whatever
// was opened since.
void WhiteBoardViewController::openWebPage(const std::string& url) {
    if (!webPage_) {
        // Beside the current-tool column, which stays in reach.
        webPage_ = std::make_shared<ui::View>(ui::Rect(0, 0, W - 48, kHeight));
        webPage_->setBackgroundColor(ui::Color::white());
        auto bar = std::make_shared<ui::View>(ui::Rect(0, 0, W - 48, 44));
        bar->setBackgroundColor(ui::Color(0, 0, 0, 0.8));
        auto done = std::make_shared<ui::Button>(ui::Rect(8, 7, 60, 30));
        done->setTitle(ui::localized("Done"));
        done->setTitleColor(ui::Color::white());
        done->setTitleFont(ui::Font::boldSystemFont(16));
        done->addTarget(
            *this, [this] { closeWebPage(); }, ui::TouchUpInside);
        bar->addSubview(done);
        webPage_->addSubview(bar);
        webView_ = std::make_shared<ui::ScriptedWebView>(ui::Rect(0, 44, W - 48, kHeight - 44));
        webPage_->addSubview(webView_);
        view()->insertSubviewAbove(webPage_, scrollView_.get());
    }
    webView_->loadURL(url);
    webPage_->setHidden(false);
    view()->bringSubviewToFront(webPage_.get());
    // The tools stay over it.
    view()->bringSubviewToFront(mToolBox_.get());
    view()->bringSubviewToFront(toolSeletedView_.get());
}

void WhiteBoardViewController::closeWebPage() {
    // Hidden and not destroyed, so that openWebPage() can use it again. Before the first web page
    // there is nothing to hide.
    if (webPage_) webPage_->setHidden(true);
}

void WhiteBoardViewController::moreAction() {
    actionSheetChoose_ = ui::ActionSheet::create(ui::localized("More"), this, ui::localized("Cancel"), {},
                                                 {ui::localized("Chat Group"), ui::localized("Add New Page"),
                                                  ui::localized("Go To Page"), ui::localized("Save Page"),
                                                  ui::localized("Style"), ui::localized("Fill")});
    // Tells clickedButtonAtIndex() which sheet was answered. That method goes by the position of a
    // title, so the list above and its cases must keep the same order: "Add New Page" is 1 and
    // "Fill" is 5.
    chooseAction = 6;
    actionSheetChoose_->setPresenter(*this);
    actionSheetChoose_->showInView(view());
}

namespace {
// A sheet without a cancel button: a tap above it is how the person leaves it; Escape leaves it too.
void tapAboveCloses(ui::ActionSheet& sheet, WhiteBoardViewController& screen) {
    sheet.onLeave = ui::tiedTo(screen, [&sheet] { sheet.dismissWithClickedButtonIndex(0, false); });
    ui::View* dim = sheet.dimmingView();
    if (!dim) return;
    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::tiedTo(
        screen, [&screen](ui::GestureRecognizer& g) { screen.actionTapOut(g.locationInView(nullptr)); }));
    // Touches still reach the views beneath, so this recogniser does not take a tap from anything
    // else there.
    tap->setCancelsTouchesInView(false);
    dim->addGestureRecognizer(tap);
}
} // namespace

void WhiteBoardViewController::changedStyle() {
    // The pointer is about to be replaced, so a sheet from before is closed first; otherwise it
    // could stay up with nothing here to reach it.
    if (actionSheetChoose_) actionSheetChoose_->dismissWithClickedButtonIndex(0, false);
    actionSheetChoose_ =
        ui::ActionSheet::create(ui::localized("Choice Style"), this, {}, {},
                                {ui::localized("Normal"), ui::localized("Emboss"), ui::localized("Blur")});
    // The tag is what clickedButtonAtIndex() looks at for this sheet, and the index of the title
    // is the paint style itself, so the order of the titles matters.
    actionSheetChoose_->setTag(kStyleSheetTag);
    chooseAction = 8;
    actionSheetChoose_->setPresenter(*this);
    actionSheetChoose_->showInView(view());
    tapAboveCloses(*actionSheetChoose_, *this);
}

void WhiteBoardViewController::setFillMode() {
    if (actionSheetChoose_) actionSheetChoose_->dismissWithClickedButtonIndex(0, false);
    actionSheetChoose_ = ui::ActionSheet::create(
        ui::localized("Choice mode"), this, {}, {},
        {ui::localized("Stroke"), ui::localized("Fill"), ui::localized("Fill & Stroke")});
    // As with the style sheet, the tag selects the handling and the index of the title is the fill
    // mode: 0 strokes, 1 fills, 2 does both.
    actionSheetChoose_->setTag(kFillSheetTag);
    actionSheetChoose_->setPresenter(*this);
    actionSheetChoose_->showInView(view());
    tapAboveCloses(*actionSheetChoose_, *this);
}

void WhiteBoardViewController::actionTapOut(ui::Point inWindow) {
    ui::ActionSheet* sheet = actionSheetChoose_.get();
    if (!sheet || !sheet->isVisible()) return;
    // Above the sheet's first row (its top 40 points included).
    ui::View* top = sheet->buttonView(0);
    if (!top) return;
    // The tap arrives in window coordinates and is turned into those of the top button, so the
    // test holds wherever the sheet lies and however the board is turned. A point above that
    // button has a negative y.
    const ui::Point inTop = top->convertPointFrom(inWindow, nullptr);
    if (inTop.y < 40) sheet->dismissWithClickedButtonIndex(0, false);
}

void WhiteBoardViewController::groupAction() {
    actionSheetChoose_ =
        ui::ActionSheet::create(ui::localized("Group action"), this, ui::localized("Cancel"), {},
                                {ui::localized("Disconnect"), ui::localized("Close group")});
    // Makes clickedButtonAtIndex() read button 0 as leaving the group and button 1 as closing it.
    chooseAction = 9;
    actionSheetChoose_->setPresenter(*this);
    actionSheetChoose_->showInView(view());
}

// Answers for all the action sheets of this screen. The style and fill sheets are known by their
// tag; the others by chooseAction, which is 6 for More, 5 for editing an object and 9 for the
// group.
void WhiteBoardViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    TSK_DEBUG_INFO("chooseAction = %d", chooseAction);
    // Buttons are told apart by their place among the sheet's other buttons.
    const int button = index - sheet.firstOtherButtonIndex();
    if (sheet.tag() == kStyleSheetTag || sheet.tag() == kFillSheetTag) {
        // These two sheets have no cancel button, so the index is the value to set. Anything
        // outside 0 to 2 is dropped.
        if (index >= 0 && index <= 2) {
            if (sheet.tag() == kStyleSheetTag)
                pad_->mainPad().setPaintStyle(index);
            else
                pad_->mainPad().setFillMode(index);
        }
    } else if (index != sheet.cancelButtonIndex()) {
        if (chooseAction == 6) {
            switch (button) {
            case 1:
                newPage();
                break;
            case 2:
                gotoPage();
                break;
            case 3:
                // A pending width is applied when the width dialog closes: here the page is saved.
                savePhoto();
                break;
            case 4:
                // Opened once this sheet has gone.
                foundation::dispatchMain(ui::tiedTo(*this, [this] { changedStyle(); }));
                break;
            case 5:
                foundation::dispatchMain(ui::tiedTo(*this, [this] { setFillMode(); }));
                break;
            default:
                break; // "Chat Group": nothing
            }
        } else if (chooseAction == 5) {
            // The sheet from wb_edit(): the first button opens the width dialog, the second the
            // choice of colour.
            if (button == 0)
                setLineWidth();
            else if (button == 1)
                mToolBox_->setPaintColor();
        } else if (chooseAction == 9 && session_) {
            if (button == 0) {
                TSK_DEBUG_INFO("Disconnect group 0");
                session_->sendQueueMessage("unregister_group>OK?");
            } else if (button == 1) {
                TSK_DEBUG_INFO("Close group 1");
                session_->sendQueueMessage("unregister>OK?");
            }
        }
    } else if (chooseAction == 5) {
        // Cancelling the edit sheet also ends the edit in the model, as neither a width nor a
        // colour was chosen.
        pad_->mainPad().model().cancelEdit();
    }
    // Cleared so that no later click is read with an old value. The style and fill sheets are
    // opened through dispatchMain, after this method has returned, so what they set is not wiped
    // here.
    chooseAction = 0;
}

// Returns the path of the written picture, or an empty string when writing failed; the user is
// told in both cases. Without a chosen folder it uses Pictures under HOME, or under the current
// directory if HOME is not set.
std::string WhiteBoardViewController::savePhoto() {
    std::string folder = picturesFolder;
    if (folder.empty()) {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : ".") + "/Pictures";
    }
    std::error_code ec;
    // The error code form does not throw. If the folder cannot be made, the snapshot below has
    // nowhere to write and its result is what gets reported.
    std::filesystem::create_directories(folder, ec);
    // The stamp takes 8 digits, a dash and 6 digits, 15 characters and the closing zero, so it
    // fits.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string path = folder + "/Whiteboard-" + stamp + ".png";
    // The stamp is exact to the second, so a second picture within the same second gets "-2", the
    // next "-3". If the check itself fails, exists() returns false and the loop ends.
    for (int n = 2; std::filesystem::exists(path, ec); ++n)
        path = folder + "/Whiteboard-" + stamp + "-" + std::to_string(n) + ".png";
    // The page as it shows, at its frame size (scale 1): over the white the screen shows under it.
    const bool written = ui::snapshot(*pad_, ui::Color::white(), path, 1);
    if (!written) TSK_DEBUG_WARN("whiteboard page not saved to %s", path.c_str());
    ui::AlertView::create("",
                          ui::localized(written ? "Current screen has been saved successfully!"
                                                : "Current screen could not be saved!"),
                          nullptr, ui::localized("OK"))
        ->show();
    return written ? path : std::string();
}

} // namespace zavrel::whiteboard

namespace zavrel::whiteboard {

// Builds the shape chooser hidden: a dimmed layer with a light panel and one button for each of
// five drawing tools. Picking a shape sets the tool and closes the chooser.
void WhiteBoardViewController::buildShapeSelection() {
    shapeSelectionView_ = std::make_shared<ui::View>(ui::Rect(0, 0, 800, 640));
    shapeSelectionView_->setBackgroundColor(ui::Color(0, 0, 0, 0.3));
    auto bg = std::make_shared<ui::ImageView>(wbToolImage("pop_up_bg"));
    bg->setFrame(ui::Rect(30, 30, 300, 260));
    shapeSelectionView_->addSubview(bg);
    // The mode numbers are those of setPaintMode and kToolLooks, so a change to one has to be made
    // in the others.
    struct Shape {
        const char* image;
        ui::Point at;
        int mode;
    } shapes[] = {{"line", {75, 90}, 0},
                  {"brush", {150, 90}, 1},
                  {"rectangle", {225, 90}, 3},
                  {"sub_circle", {90, 165}, 4},
                  {"ellipse", {165, 165}, 5}};
    for (const auto& sh : shapes) {
        auto b =
            std::make_shared<ui::Button>(ui::Rect(sh.at.x, sh.at.y, 60, 60), ui::ButtonType::RoundedRect);
        b->setImage(wbToolImage(sh.image));
        // The mode is copied into the callback, because the table is local to this method.
        b->addTarget(
            *this,
            [this, mode = sh.mode] {
                setPaintMode(mode);
                shapeSelectionView_->setHidden(true);
            },
            ui::TouchUpInside);
        shapeSelectionView_->addSubview(b);
    }
    auto tap = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer& g) { tapOut(g.locationInView(scrollView_.get())); }));
    // The recogniser covers the whole layer, buttons included, so it must let the touches through
    // or the shape buttons would get no taps.
    tap->setCancelsTouchesInView(false);
    shapeSelectionView_->addGestureRecognizer(tap);
    shapeSelectionView_->setHidden(true);
    view()->addSubview(shapeSelectionView_);
}

void WhiteBoardViewController::choseShapeMode() {
    shapeSelectionView_->setHidden(false);
    view()->bringSubviewToFront(shapeSelectionView_.get());
}

// Closes the chooser on a tap beside the shapes. The left and top edges count as inside, the right
// and bottom ones do not: x runs from 84 up to but not including 321, y from 64 up to but not
// including 232.
void WhiteBoardViewController::tapOut(ui::Point p) {
    if (shapeSelectionView_->isHidden()) return;
    const ui::Rect box(84, 64, 237, 168);
    const bool inside =
        p.x >= box.x() && p.x < box.x() + box.width() && p.y >= box.y() && p.y < box.y() + box.height();
    if (!inside) shapeSelectionView_->setHidden(true);
}

} // namespace zavrel::whiteboard

namespace zavrel::whiteboard {

void WhiteBoardViewController::lockZoom() {
    // Equal limits mean that the zoom is already locked. Returning here keeps the scroll position
    // when the user goes from one drawing tool to another; the page jumps back to its origin only
    // on leaving the zoom tool.
    if (scrollView_->maximumZoomScale() == scrollView_->minimumZoomScale()) return;
    scrollView_->setMaximumZoomScale(1.0);
    scrollView_->setMinimumZoomScale(1.0);
    scrollView_->setZoomScale(1.0, true);
    // Zooming and centring both change the pad's frame, so it is set back to the full page along
    // with the scale.
    pad_->setFrame(ui::Rect(0, 0, 900, 750));
    scrollView_->setContentOffset({0, 0});
}

// The same range as in viewDidLoad. Making the limits differ is also what tells lockZoom() and
// resetZoom() that the zoom is free.
void WhiteBoardViewController::unlockZoom() {
    scrollView_->setMaximumZoomScale(3.0);
    scrollView_->setMinimumZoomScale(0.3);
}

// Does nothing while the zoom is locked, so a double tap with a drawing tool in hand leaves the
// page where it is.
void WhiteBoardViewController::resetZoom() {
    if (scrollView_->maximumZoomScale() == scrollView_->minimumZoomScale()) return;
    scrollView_->setZoomScale(1.0, false);
    pad_->setFrame(ui::Rect(0, 0, 900, 750));
    scrollView_->setContentOffset({0, 0});
}

void WhiteBoardViewController::scrollViewDoubleTapped() {
    resetZoom();
}

void WhiteBoardViewController::scrollViewTwoFingerTapped() {
    // One step out, never below the lower limit: 1.5 goes to 1.0, and 0.4 would give about 0.27
    // and so stops at 0.3. While the zoom is locked both limits are 1, and the scale stays at 1.
    scrollView_->setZoomScale(std::max(scrollView_->zoomScale() / 1.5, scrollView_->minimumZoomScale()),
                              true);
}

// Centres a page that is narrower than the window and puts a wider one at the left edge. In a
// window 600 wide, a page zoomed to 450 starts at x = 75. The top is fixed at 50 points.
void WhiteBoardViewController::centerScrollViewContents() {
    const double wb = scrollView_->bounds().width();
    ui::Rect f = pad_->frame();
    f.origin.x = wb > f.width() ? (wb - f.width()) / 2 : 0;
    f.origin.y = 50;
    pad_->setFrame(f);
}

void WhiteBoardViewController::scrollViewDidEndDragging(ui::ScrollView& s, bool) {
    // Where the user scrolled to goes to the group: a drag past the page's edge springs back, so the
    // group gets where the page comes to rest, not how far the finger pulled it.
    sendScrollPlace(s);
}

void WhiteBoardViewController::scrollViewDidEndDecelerating(ui::ScrollView& s) {
    // A flung page coasts on after the finger lifts: the group gets where it stopped too, or the
    // members' views part by the coast.
    sendScrollPlace(s);
}

// Shared by the two callbacks above, so the end of a drag and the end of a coast report the same
// way: the offset, held within the scroll range, and the zoom scale. Before the commands exist
// nothing is sent.
void WhiteBoardViewController::sendScrollPlace(ui::ScrollView& s) {
    if (!commands_) return;
    const ui::Point at = s.contentOffset(), lo = s.minimumContentOffset(), hi = s.maximumContentOffset();
    commands_->scrollViewDidEndDragging(std::clamp(at.x, lo.x, hi.x), std::clamp(at.y, lo.y, hi.y),
                                        s.zoomScale());
}

} // namespace zavrel::whiteboard

namespace zavrel::whiteboard {

void WhiteBoardViewController::wb_edit(int) {
    actionSheetChoose_ = ui::ActionSheet::create(ui::localized("Type"), this, ui::localized("Cancel"), {},
                                                 {ui::localized("Line Width"), ui::localized("Color")});
    // Marks the sheet as the one for an object being edited: its buttons lead to the width dialog
    // or the colour choice, and its Cancel ends the edit.
    chooseAction = 5;
    actionSheetChoose_->setPresenter(*this);
    actionSheetChoose_->showInView(view());
}

// Shows the wheel picker inside an alert. Turning the wheel calls didSelectRow() at once; in edit
// mode that method merely notes the width, and closing the dialog applies it.
void WhiteBoardViewController::setLineWidth() {
    // The layer shows the picker under the message: no blank lines are needed to make room for it.
    auto alert = ui::AlertView::create(ui::localized("Line width"), "", nullptr, ui::localized("Done"));
    pickerView_ = std::make_shared<ui::PickerView>(ui::Rect(0, 10, 300, 130));
    pickerView_->setDataSource(this);
    pickerView_->setDelegate(this);
    alert->setContentView(pickerView_);
    alert->onClick = ui::tiedTo(*this, [this](int) {
        // The width chosen for the object being edited reaches it when the picker closes.
        if (lineWidthEditChanged >= 1) {
            pad_->mainPad().model().editLineWidth(float(lineWidthEditChanged));
            // Zero stands for no pending width, which cannot be mistaken for a choice because the
            // smallest width in the list is 2. Clearing it keeps the next dialog from applying the
            // same width again.
            lineWidthEditChanged = 0;
        }
    });
    alert->show();
}

int WhiteBoardViewController::numberOfRowsInComponent(ui::PickerView&, int) {
    // The list is worked out afresh from the text panel and pickerType. titleForRow() and
    // didSelectRow() use the same expression, and all three must agree or a row would show one
    // value and set another.
    return pickerRowCount(pickerList(!textInputView_->isHidden(), pickerType));
}

std::string WhiteBoardViewController::titleForRow(ui::PickerView&, int row, int) {
    return pickerRowTitle(pickerList(!textInputView_->isHidden(), pickerType), row);
}

// Applies a row according to the kind of choice. Row 2 of the widths gives 6, which becomes the
// line width at once, or waits in lineWidthEditChanged while an object is being edited.
void WhiteBoardViewController::didSelectRow(ui::PickerView&, int row, int) {
    const WbPickerChoice c =
        pickerChoice(pickerList(!textInputView_->isHidden(), pickerType), row, getCurrenPaintMode());
    if (c.kind == WbPickerChoice::Kind::FontTitle || c.kind == WbPickerChoice::Kind::SizeTitle) {
        const int tag = c.kind == WbPickerChoice::Kind::FontTitle ? kFontButtonTag : kSizeButtonTag;
        // A font or a size is written to the title of its button in the text panel and nowhere
        // else in this method. The cast relies on both tags belonging to buttons.
        static_cast<ui::Button*>(textInputView_->viewWithTag(tag))->setTitle(c.title);
        return;
    }
    if (c.kind == WbPickerChoice::Kind::LineWidth) {
        pad_->mainPad().setLineWidth(float(c.width));
        WBData::getInstance().lineWith = float(c.width);
    } else if (c.kind == WbPickerChoice::Kind::PendingEditWidth) {
        lineWidthEditChanged = c.width;
    }
}

} // namespace zavrel::whiteboard

namespace zavrel::whiteboard {

namespace {
ui::View* tagged(ui::View& v, int tag) {
    return v.viewWithTag(tag);
}
} // namespace

// Builds the panel for colour, width, style and fill. Its starting values (red, 3.0 and the first
// segments) are the ones settingCancel() goes back to, so a new default has to be written in both
// places.
void WhiteBoardViewController::buildSettingsPanel() {
    drawSettingView_ = std::make_shared<ui::View>(ui::Rect(0, 0, W, kHeight));
    drawSettingView_->setBackgroundColor(ui::Color(0, 0, 0, 0.4));
    auto box = std::make_shared<ui::View>(ui::Rect(90, 62, 270, 248));
    box->setTag(kSettingsBoxTag);
    box->setBackgroundColor(ui::Color::white());
    box->setCornerRadius(10);
    box->setClipsToBounds(true);
    box->setBorderWidth(4);
    box->setBorderColor(ui::Color::lightGray());
    auto swatch = std::make_shared<ui::Button>(ui::Rect(15, 15, 40, 30));
    swatch->setTag(kSwatchTag);
    swatch->setBackgroundColor(ui::Color::red());
    swatch->addTarget(
        *this, [this] { changedColor(); }, ui::TouchUpInside);
    box->addSubview(swatch);
    auto hex = std::make_shared<ui::Label>(ui::Rect(65, 15, 190, 30));
    hex->setTag(kHexTag);
    hex->setText("#FFFF0000");
    box->addSubview(hex);
    auto slider = std::make_shared<ui::Slider>(ui::Rect(15, 55, 190, 30));
    slider->setTag(kSliderTag);
    slider->setMinimumValue(1);
    slider->setMaximumValue(20);
    slider->setValue(3.0);
    slider->addTarget(
        *this, [this] { sliderValueChanged(); }, ui::ValueChanged);
    box->addSubview(slider);
    auto width = std::make_shared<ui::Label>(ui::Rect(210, 55, 45, 30));
    width->setTag(kWidthTextTag);
    width->setText("3.0");
    box->addSubview(width);
    struct Segments {
        int tag;
        std::vector<std::string> titles;
        double y;
    } segments[] = {{kStyleTag, {"Normal", "Emboss", "Blur"}, 95},
                    {kFillTag, {"Stroke", "Fill", "Fill & Stroke"}, 135}};
    for (auto& sg : segments) {
        std::vector<std::string> titles;
        // The titles are kept untranslated in the table and put into the user's language here,
        // while their order gives the value that segmentSwitch() receives.
        for (const auto& t : sg.titles)
            titles.push_back(ui::localized(t));
        auto control = std::make_shared<ui::SegmentedControl>(titles);
        control->setFrame(ui::Rect(15, sg.y, 240, 30));
        control->setTag(sg.tag);
        control->setSelectedSegmentIndex(0);
        // The control is captured as a plain pointer. It holds this callback itself, so a shared
        // pointer would keep it alive for good.
        control->addTarget(
            *this, [this, tag = sg.tag, c = control.get()] { segmentSwitch(tag, c->selectedSegmentIndex()); },
            ui::ValueChanged);
        box->addSubview(control);
    }
    struct Action {
        int tag;
        const char* title;
        double x;
        void (WhiteBoardViewController::*action)();
    } actions[] = {{kSaveTag, "Save", 15, &WhiteBoardViewController::settingSave},
                   {kCancelTag, "Cancel", 140, &WhiteBoardViewController::settingCancel}};
    for (const auto& a : actions) {
        auto b = std::make_shared<ui::Button>(ui::Rect(a.x, 190, 115, 40), ui::ButtonType::RoundedRect);
        b->setTag(a.tag);
        b->setTitle(ui::localized(a.title));
        b->setCornerRadius(10);
        b->addTarget(
            *this, [this, action = a.action] { (this->*action)(); }, ui::TouchUpInside);
        box->addSubview(b);
    }
    drawSettingView_->addSubview(box);
    auto tap = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer& g) { handleSingleTap(g.locationInView(view())); }));
    // Taps on the box's own controls pass this recogniser as well; they must still get their
    // touches, and handleSingleTap() ignores points inside the box.
    tap->setCancelsTouchesInView(false);
    drawSettingView_->addGestureRecognizer(tap);
    drawSettingView_->setHidden(true);
    view()->addSubview(drawSettingView_);
}

void WhiteBoardViewController::chosePaintStyle() {
    drawSettingView_->setHidden(false);
    view()->bringSubviewToFront(drawSettingView_.get());
}

// There is nothing left to store: the controls hand each change to the pad as it is made, so Save
// just closes the panel.
void WhiteBoardViewController::settingSave() {
    drawSettingView_->setHidden(true);
}

// Goes back to the fixed defaults, not to the values from before the panel was opened. Each
// control is reset together with the value it stands for, so that the panel and the pad keep
// showing the same thing.
void WhiteBoardViewController::settingCancel() {
    ui::View& panel = *drawSettingView_;
    tagged(panel, kSwatchTag)->setBackgroundColor(ui::Color::red());
    static_cast<ui::Label*>(tagged(panel, kHexTag))->setText("#FFFF0000");
    setLineColor(WbColor::rgb(1, 0, 0));
    auto* slider = static_cast<ui::Slider*>(tagged(panel, kSliderTag));
    slider->setValue(3.0);
    static_cast<ui::Label*>(tagged(panel, kWidthTextTag))->setText(formatFixed(slider->value(), 1));
    pad_->mainPad().setLineWidth(float(slider->value()));
    WBData::getInstance().lineWith = float(slider->value());
    static_cast<ui::SegmentedControl*>(tagged(panel, kStyleTag))->setSelectedSegmentIndex(0);
    pad_->mainPad().setPaintStyle(0);
    static_cast<ui::SegmentedControl*>(tagged(panel, kFillTag))->setSelectedSegmentIndex(0);
    pad_->mainPad().setFillMode(0);
    drawSettingView_->setHidden(true);
}

void WhiteBoardViewController::sliderValueChanged() {
    auto* slider = static_cast<ui::Slider*>(tagged(*drawSettingView_, kSliderTag));
    static_cast<ui::Label*>(tagged(*drawSettingView_, kWidthTextTag))
        ->setText(formatFixed(slider->value(), 1));
    pad_->mainPad().setLineWidth(float(slider->value()));
    WBData::getInstance().lineWith = float(slider->value());
}

void WhiteBoardViewController::segmentSwitch(int tag, int index) {
    // Three segments, so 0 to 2 are the valid values; an index such as -1 for no selection changes
    // nothing.
    if (index < 0 || index > 2) return;
    if (tag == kStyleTag)
        pad_->mainPad().setPaintStyle(index);
    else if (tag == kFillTag)
        pad_->mainPad().setFillMode(index);
}

void WhiteBoardViewController::handleSingleTap(ui::Point p) {
    auto outside = [](ui::Point q, const ui::Rect& r) {
        return q.x < r.x() || q.y < r.y() || q.x >= r.x() + r.width() || q.y >= r.y() + r.height();
    };
    // The rectangle repeats the frame of the box from buildSettingsPanel(), so the two must change
    // together. A tap beside it counts as Save: x = 89 closes the panel, x = 90 within the box's
    // height does not.
    if (!drawSettingView_->isHidden() && outside(p, {90, 62, 270, 248})) settingSave();
    if (!pageNavigationView_->isHidden() && outside(p, {130, 27, 354, 316}))
        pageNavigationView_->setHidden(true);
}

// Opens the colour picker over the board. The flag is set before anything is shown, because
// viewWillDisappear() reads it and would otherwise leave the group of a board opened from a
// message.
void WhiteBoardViewController::changedColor() {
    isPauseOnly = true;
    colorPicker_ = std::make_shared<ColorPickerController>(ui::Color::red(), ui::localized("Color Picker"));
    colorPicker_->setDelegate(this);
    // A board opened from a call, or one without a navigation stack, presents the picker;
    // otherwise it is pushed. closeColorPicker() makes the same distinction to undo the right one.
    if (isFromCall || !navigationController())
        presentViewController(colorPicker_, true);
    else
        navigationController()->pushViewController(colorPicker_, true);
}

void WhiteBoardViewController::colorPickerSaved(ColorPickerController& picker) {
    const ui::Color c = picker.selectedColor();
    const WbColor color = WbColor::rgb(c.r, c.g, c.b, c.a);
    // The colour goes to whatever is open, and the order of the tests decides. The text panel
    // comes first and takes it into its swatch alone, leaving the line colour as it was.
    if (!textInputView_->isHidden()) {
        textInputView_->viewWithTag(kSwatchTag)->setBackgroundColor(c);
    } else if (!drawSettingView_->isHidden()) {
        tagged(*drawSettingView_, kSwatchTag)->setBackgroundColor(c);
        static_cast<ui::Label*>(tagged(*drawSettingView_, kHexTag))
            ->setText(FileUtils::hexStringFromUIColor(color));
        setLineColor(color);
    } else if (getCurrenPaintMode() == 12) {
        // With an object being edited, the colour is given to that object and the colour for new
        // lines does not change.
        pad_->mainPad().model().editWithColor(color);
    } else {
        setLineColor(color);
    }
    closeColorPicker(picker);
}

void WhiteBoardViewController::colorPickerCancelled(ColorPickerController& picker) {
    closeColorPicker(picker);
}

// Undoes what changedColor() did: pops the picker if it was pushed, or dismisses it if it was
// presented. The conditions have to mirror the ones there, since a pop after a presentation would
// take another screen off the stack.
void WhiteBoardViewController::closeColorPicker(ColorPickerController& picker) {
    if (navigationController() && !isFromCall)
        navigationController()->popViewController(true);
    else if (picker.presentingViewController())
        picker.dismissViewController(true);
}

} // namespace zavrel::whiteboard
