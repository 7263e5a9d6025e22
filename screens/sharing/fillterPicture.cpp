/*
 * Runs a sharing screen with a Facebook, a Twitter and a Google+ pane, one visible at a time.
 * viewDidLoad() builds them and starts the login view last; from then on its signed-in and
 * signed-out callbacks decide which Facebook buttons work and whether the friend picker sits in
 * the pane. That picker is one long-lived object, embedded or presented, while the two pick
 * buttons present a new modalPicker_ on each click; both report to the same delegate methods,
 * which tell them apart by address. Posts pass through posting_ before they reach facebook_, and
 * their answers end in an alert.
 */
#include "screens/sharing/fillterPicture.h"

#include <QString>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"

namespace zavrel::sharing {

const char* const kPromotionalStatus =
    "Zavrel puts your whole team in one place: HD video meetings, calls to any phone, "
    "group chat that follows you from desk to laptops, a shared whiteboard for sketching ideas "
    "together, and documents everyone can open and edit during the call. Sign in with your operator "
    "account and start talking in seconds. Share your screen, record a meeting "
    "for anyone who missed it, and post to Facebook or Twitter from the chat. Try Zavrel today!";

namespace {
constexpr double kSegmentsHeight = 46;
// The last button ends at 369 (335 + 34), so with the 20 points taken off the picker starts at
// 375, just below it.
constexpr double kPickerTop = 395; // in the Facebook pane, before the picker's 20 points up

void loggedOutDefaults() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setString("fbusername", "");
    defaults.synchronize();
}
} // namespace

// facebook must not be null, since it is dereferenced to build posting_. That also requires
// facebook_ to be declared before posting_, as members are initialised in declaration order.
fillterPicture::fillterPicture(std::shared_ptr<FacebookSessionHost> facebook,
                               std::shared_ptr<TwitterAccountsHost> twitter)
    : facebook_(std::move(facebook)), twitter_(std::move(twitter)), posting_(*facebook_) {}

// The timer's callback and these delegates were given this screen's address, and the objects
// holding it are shared and may live on, so each has to let go of it first.
fillterPicture::~fillterPicture() {
    if (followersTimer_) followersTimer_->invalidate();
    if (friendPickerController_) friendPickerController_->setDelegate(nullptr);
    if (modalPicker_) modalPicker_->setDelegate(nullptr);
    if (searchBar_) searchBar_->setDelegate(nullptr);
    if (imagePicker_) imagePicker_->setDelegate(nullptr);
    if (loginView_) loginView_->setDelegate(nullptr);
}

// Makes one button of the Facebook pane, 20 points in from either side: 280 wide on a 320 point
// view. fbView_ must exist already, as the button is added to it.
std::shared_ptr<ui::Button> fillterPicture::actionButton(double y, const std::string& title,
                                                         void (fillterPicture::*action)()) {
    const double width = view()->bounds().size.width;
    auto button = std::make_shared<ui::Button>(ui::Rect(20, y, width - 40, 34), ui::ButtonType::RoundedRect);
    button->setTitle(title);
    button->setTitleColor(ui::Color(0.23, 0.35, 0.6));
    button->setTitleColor(ui::Color(0.65, 0.67, 0.72), ui::StateDisabled);
    button->setAutoresizingMask(ui::FlexibleWidth);
    button->addTarget(
        *this, [this, action] { (this->*action)(); }, ui::TouchUpInside);
    fbView_->addSubview(button);
    return button;
}

void fillterPicture::viewDidLoad() {
    auto* root = view();
    root->setBackgroundColor(ui::Color(1, 1, 1));
    const double width = root->bounds().size.width, height = root->bounds().size.height;
    segments_ =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Facebook", "Twitter", "Google+"});
    segments_->setFrame(ui::Rect(10, 8, width - 20, 30));
    segments_->setAutoresizingMask(ui::FlexibleWidth);
    segments_->setSelectedSegmentIndex(0);
    segments_->addTarget(
        *this, [this] { segmentedControlIndexChanged(); }, ui::ValueChanged);
    root->addSubview(segments_);

    // The panes share one frame, and switching only hides and shows them, so each keeps its
    // contents. A view 460 high gives panes of 414.
    const ui::Rect paneFrame(0, kSegmentsHeight, width, height - kSegmentsHeight);
    fbView_ = std::make_shared<ui::View>(paneFrame);
    twiterView_ = std::make_shared<TwitterView>(paneFrame, twitter_);
    googlePlusView_ = std::make_shared<ui::View>(paneFrame);
    for (const auto& pane : {fbView_, std::shared_ptr<ui::View>(twiterView_), googlePlusView_}) {
        pane->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        pane->setBackgroundColor(ui::Color(1, 1, 1));
        root->addSubview(pane);
    }
    twiterView_->setHidden(true);
    googlePlusView_->setHidden(true);

    labelFirstName_ = std::make_shared<ui::Label>(ui::Rect(10, 185, width - 20, 24));
    labelFirstName_->setTextAlignment(ui::TextAlignment::Center);
    labelFirstName_->setFont(ui::Font::boldSystemFont(17));
    labelFirstName_->setAutoresizingMask(ui::FlexibleWidth);
    fbView_->addSubview(labelFirstName_);
    buttonPostStatus_ = actionButton(215, "Post Status Update", &fillterPicture::postStatusUpdateClick);
    buttonPostPhoto_ = actionButton(255, "Post Photo", &fillterPicture::postPhotoClick);
    buttonPickFriends_ = actionButton(295, "Pick Friends", &fillterPicture::pickFriendsClick);
    buttonPickPlace_ = actionButton(335, "Pick Place", &fillterPicture::pickPlaceClick);

    profilePic_ = std::make_shared<FacebookProfilePictureView>(ui::Rect(95, 80, 100, 100));
    fbView_->addSubview(profilePic_);
    loginView_ = std::make_shared<FacebookLoginView>(ui::Rect(5, 5, 50, 25), facebook_);
    // The delegate is set here, but start() waits for the end of the method: the callbacks reach
    // the label, the picture and the buttons, which all exist by then.
    loginView_->setDelegate(this);
    fbView_->addSubview(loginView_);
    loginView_->sizeToFit();

    // The screen has to be owned by a shared_ptr before its view loads, or shared_from_this()
    // throws.
    twiterView_->setViewController(std::static_pointer_cast<ui::ViewController>(shared_from_this()));
    twiterView_->setUpTableView();
    twiterView_->getTwitterAccounts();
    followersTimer_ = foundation::Timer::scheduledTimer(
        3, false, ui::tiedTo(*this, [this](foundation::Timer&) { reloadFolowersData(); }));

    loginView_->start();
}

void fillterPicture::viewDidLayoutSubviews() {
    // The picker's table follows the bar when the pane changes size.
    if (searchBar_ && friendPickerController_) {
        // The search bar takes the top 44 points: a canvas 480 high leaves 436 for the table, and
        // one lower than 44 leaves 0 rather than a negative height.
        const auto canvas = friendPickerController_->canvasView()->bounds();
        friendPickerController_->tableView()->setFrame(
            ui::Rect(0, 44, canvas.size.width, std::max(0.0, canvas.size.height - 44)));
    }
}

// Only these are dropped; the login view stays and may still call back, so the methods below must
// go on testing the buttons, the label and the picture before they use them.
void fillterPicture::viewDidUnload() {
    buttonPostStatus_.reset();
    buttonPostPhoto_.reset();
    buttonPickFriends_.reset();
    buttonPickPlace_.reset();
    labelFirstName_.reset();
    loggedInUser_.reset();
    profilePic_.reset();
}

void fillterPicture::segmentedControlIndexChanged() {
    const int index = segments_->selectedSegmentIndex();
    // No selection leaves the current pane up. The numbers follow the order of the titles given in
    // viewDidLoad().
    if (index < 0 || index > 2) return;
    fbView_->setHidden(index != 0);
    twiterView_->setHidden(index != 1);
    googlePlusView_->setHidden(index != 2);
}

void fillterPicture::reloadFolowersData() {
    if (twiterView_) twiterView_->reloadData();
}

void fillterPicture::makeFriendPicker() {
    // Repeated sign-ins keep the same picker, and with it the search bar that is added to its
    // canvas only once.
    if (friendPickerController_) return;
    friendPickerController_ = std::make_shared<FacebookPickerViewController>(
        FacebookPickerViewController::Kind::Friends, facebook_);
    friendPickerController_->setTitle("Select Friends");
    friendPickerController_->setDelegate(this);
}

void fillterPicture::loginViewShowingLoggedInUser(FacebookLoginView&) {
    for (auto* button :
         {buttonPostStatus_.get(), buttonPostPhoto_.get(), buttonPickFriends_.get(), buttonPickPlace_.get()})
        if (button) button->setEnabled(true);
    // A title belongs to a button state, so the button is enabled first and state() then names the
    // one being shown.
    if (buttonPostStatus_)
        buttonPostStatus_->setTitle("Post Status Update (Logged On)", buttonPostStatus_->state());
    // The picker has to exist before it is loaded, and it is embedded before the search bar is
    // added, so that the bar is measured on the canvas in its place.
    makeFriendPicker();
    friendPickerController_->loadData();
    friendPickerController_->clearSelection();
    // The picker may be the controller presented now, and embedding would pull its view out of
    // there; handlePickerDone() embeds it after that dismissal.
    if (!presentedViewController()) embedFriendPicker();
    addSearchBarToFriendPickerView();
}

// Needs makeFriendPicker() to have run. On a pane 414 high the picker starts at 375 and gets 39
// points; a pane of 375 or less gives it no height.
void fillterPicture::embedFriendPicker() {
    auto* pickerView = friendPickerController_->view();
    const auto pane = fbView_->bounds();
    pickerView->setFrame(
        ui::Rect(0, kPickerTop - 20, pane.size.width, std::max(0.0, pane.size.height - kPickerTop + 20)));
    pickerView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    friendPickerController_->setShowsBar(false);
    fbView_->addSubview(friendPickerController_->viewPtr());
}

void fillterPicture::loginViewFetchedUserInfo(FacebookLoginView&, const social::GraphUser& user) {
    if (labelFirstName_) labelFirstName_->setText("Hello " + user.firstName + " " + user.lastName + "!");
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setString("fbusername", user.firstName + " " + user.lastName);
    defaults.synchronize();
    if (profilePic_) profilePic_->setProfileID(user.id, user.firstName + " " + user.lastName);
    loggedInUser_ = user;
}

// Takes the friend picker's view out only when it lies in the pane; a presented one stays until it
// reports done or cancelled. The picker object is kept for the next sign-in.
void fillterPicture::loginViewShowingLoggedOutUser(FacebookLoginView&) {
    if (buttonPostStatus_) {
        // A status can be posted without a sign-in when the share dialog is available, so this
        // button asks the host while the other three are simply disabled.
        buttonPostStatus_->setEnabled(facebook_->canPresentShareDialog());
        buttonPostStatus_->setTitle("Post Status Update (Logged Off)", buttonPostStatus_->state());
    }
    for (auto* button : {buttonPostPhoto_.get(), buttonPickFriends_.get(), buttonPickPlace_.get()})
        if (button) button->setEnabled(false);
    loggedOutDefaults();
    if (profilePic_) profilePic_->setProfileID({});
    if (labelFirstName_) labelFirstName_->setText({});
    loggedInUser_.reset();
    // The signed-out pane shows no friends.
    if (friendPickerController_ && friendPickerController_->isViewLoaded() &&
        friendPickerController_->view()->superview() == fbView_.get())
        friendPickerController_->view()->removeFromSuperview();
}

void fillterPicture::loginViewHandleError(FacebookLoginView&, const std::string& error) {
    TSK_DEBUG_ERROR("Facebook sign-in: %s", error.c_str());
}

void fillterPicture::selectFriendsButtonAction() {
    if (!friendPickerController_) makeFriendPicker();
    friendPickerController_->loadData();
    friendPickerController_->clearSelection();
    // A view has one superview, so it leaves the pane before being presented; handlePickerDone()
    // puts it back.
    if (friendPickerController_->view()->superview()) friendPickerController_->view()->removeFromSuperview();
    friendPickerController_->setShowsBar(true);
    presentViewController(friendPickerController_, true,
                          ui::tiedTo(*this, [this] { addSearchBarToFriendPickerView(); }));
}

void fillterPicture::addSearchBarToFriendPickerView() {
    // Both the pane and the presented form come through here, but the bar is added once; later
    // size changes are left to viewDidLayoutSubviews().
    if (searchBar_ || !friendPickerController_) return;
    auto* canvas = friendPickerController_->canvasView();
    const double width = canvas->bounds().size.width;
    searchBar_ = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, width, 44));
    searchBar_->setAutoresizingMask(ui::FlexibleWidth);
    searchBar_->setDelegate(this);
    searchBar_->setShowsCancelButton(true);
    canvas->addSubview(searchBar_);
    const auto bounds = canvas->bounds();
    friendPickerController_->tableView()->setFrame(
        ui::Rect(0, 44, bounds.size.width, std::max(0.0, bounds.size.height - 44)));
}

// The filter in shouldIncludeUser() reads searchText_, so the text is stored before the picker is
// told to update.
void fillterPicture::handleSearch(ui::SearchBar& bar) {
    bar.resignFirstResponder();
    searchText_ = bar.text();
    if (friendPickerController_) friendPickerController_->updateView();
}

void fillterPicture::searchButtonClicked(ui::SearchBar& bar) {
    handleSearch(bar);
}

void fillterPicture::cancelButtonClicked(ui::SearchBar& bar) {
    // The picker keeps its list until it updates for another reason.
    searchText_.reset();
    bar.resignFirstResponder();
}

// Filters only the long-lived friend picker; modalPicker_ has the same delegate and keeps every
// user. With the text "ann" both "Anna" and "Joanna" stay. No text, an empty text or a user
// without a name also means keep.
bool fillterPicture::shouldIncludeUser(FacebookPickerViewController& picker, const social::GraphEntry& user) {
    if (&picker != friendPickerController_.get()) return true;
    if (!searchText_ || searchText_->empty() || user.name.empty()) return true;
    return QString::fromStdString(user.name).contains(QString::fromStdString(*searchText_),
                                                      Qt::CaseInsensitive);
}

void fillterPicture::handlePickerDone() {
    // Done or cancel from the picker lying in the pane has nothing to dismiss and ends here.
    if (presentedViewController() != friendPickerController_.get()) return;
    // Back in the pane while signed in.
    dismissViewController(true, ui::tiedTo(*this, [this] {
                              // Asked when the dismissal completes, since the user may have signed
                              // out while the picker was up.
                              if (loginView_ && loginView_->isLoggedIn() && friendPickerController_)
                                  embedFriendPicker();
                          }));
}

void fillterPicture::pickerDone(FacebookPickerViewController& picker) {
    if (&picker == friendPickerController_.get()) {
        for (const auto& user : picker.selection())
            tsk_system_log("Friend selected: %s", user.name.c_str());
        handlePickerDone();
        return;
    }
    if (&picker != modalPicker_.get()) return;
    std::string text;
    if (picker.kind() == FacebookPickerViewController::Kind::Friends) {
        // The separator is left out while the text is still empty, so Ann and Bob give "Ann, Bob".
        for (const auto& user : picker.selection())
            text += (text.empty() ? "" : ", ") + user.name;
        if (text.empty()) text = "<No Friends Selected>";
    } else {
        const auto places = picker.selection();
        text = places.empty() ? "<No Place Selected>" : places.front().name;
    }
    auto keep = modalPicker_; // alive until the dismissal is over
    dismissViewController(true);
    // From here a late call from this picker matches neither pointer and is ignored.
    modalPicker_.reset();
    ui::AlertView::create("You Picked:", text, nullptr, "OK")->show();
}

void fillterPicture::pickerCancelled(FacebookPickerViewController& picker) {
    if (&picker == friendPickerController_.get()) {
        tsk_system_log("Friend selection cancelled.");
        handlePickerDone();
        return;
    }
    if (&picker != modalPicker_.get()) return;
    // picker refers to the object modalPicker_ owns; the local copy keeps it alive past the reset,
    // until this method returns.
    auto keep = modalPicker_;
    dismissViewController(true);
    modalPicker_.reset();
}

void fillterPicture::showAlert(const std::string& message, const screens::chat::FacebookPost& result) {
    screens::chat::FacebookPosting::showAlert(message, result);
}

void fillterPicture::postStatusUpdateClick() {
    // The button is disabled inside the action and not before it, so it stays usable if the action
    // is not run.
    posting_.performPublishAction(ui::tiedTo(*this, [this] {
        if (buttonPostStatus_) buttonPostStatus_->setEnabled(false);
        ++postsInFlight_;
        facebook_->postStatus(
            kPromotionalStatus, ui::tiedTo(*this, [this](const screens::chat::FacebookPost& result) {
                --postsInFlight_;
                // Signed out meanwhile: the button stays as the signed-out state has it.
                if (buttonPostStatus_)
                    buttonPostStatus_->setEnabled((loginView_ && loginView_->isLoggedIn()) ||
                                                  facebook_->canPresentShareDialog());
                showAlert(kPromotionalStatus, result);
            }));
    }));
}

void fillterPicture::postPhotoClick() {
    imagePicker_ = std::make_shared<ui::ImagePickerController>();
    imagePicker_->setSourceType(ui::ImagePickerControllerSourceType::SavedPhotosAlbum);
    imagePicker_->setAllowsEditing(true);
    imagePicker_->setDelegate(this);
    presentViewController(imagePicker_, true);
}

void fillterPicture::didFinishPickingMediaWithInfo(ui::ImagePickerController&,
                                                   const ui::ImagePickerMediaInfo& info) {
    // The picture as taken, not the edited one; a camera still (no file) is written out first.
    std::string file;
    const std::string prefix = "file://";
    if (info.referenceURL.rfind(prefix, 0) == 0) file = info.referenceURL.substr(prefix.size());
    dismissViewController(true);
    if (file.empty() && !info.originalImage.isNull()) {
        // The counter gives each still a new name, so the next one does not overwrite a picture
        // whose post is still under way.
        const std::string still =
            foundation::temporaryDirectory() + "/facebook-photo-" + std::to_string(++stillsWritten_) + ".png";
        if (info.originalImage.save(still)) file = still;
    }
    if (file.empty()) {
        TSK_DEBUG_WARN("Facebook photo: the picture has no file and could not be written");
        ui::AlertView::create(ui::localized("Photo Post"), ui::localized("The picture could not be read."),
                              nullptr, ui::localized("OK"))
            ->show();
        return;
    }
    // file is captured by value, because this method may have returned by the time the action
    // runs.
    posting_.performPublishAction(ui::tiedTo(*this, [this, file] { postPhoto(file); }));
}

void fillterPicture::postPhoto(const std::string& pictureFile) {
    if (buttonPostPhoto_) buttonPostPhoto_->setEnabled(false);
    ++postsInFlight_;
    facebook_->postPhoto(pictureFile, ui::tiedTo(*this, [this](const screens::chat::FacebookPost& result) {
                             --postsInFlight_;
                             // Signing out while the photo was on its way has disabled the button,
                             // and it must stay so; the next sign-in enables it.
                             if (buttonPostPhoto_ && loginView_ && loginView_->isLoggedIn())
                                 buttonPostPhoto_->setEnabled(true);
                             showAlert("Photo Post", result);
                         }));
}

void fillterPicture::imagePickerControllerDidCancel(ui::ImagePickerController&) {
    dismissViewController(true);
}

void fillterPicture::pickFriendsClick() {
    // A new picker for each click starts without an earlier selection, and replacing modalPicker_
    // makes the delegate methods ignore the one before.
    modalPicker_ = std::make_shared<FacebookPickerViewController>(FacebookPickerViewController::Kind::Friends,
                                                                  facebook_);
    modalPicker_->setTitle("Pick Friends");
    modalPicker_->setDelegate(this);
    modalPicker_->loadData();
    presentViewController(modalPicker_, true);
}

void fillterPicture::pickPlaceClick() {
    modalPicker_ =
        std::make_shared<FacebookPickerViewController>(FacebookPickerViewController::Kind::Places, facebook_);
    modalPicker_->setTitle("Pick a Seattle Place");
    // The coordinate and the delegate are set before loadData(), so both are in place when loading
    // starts.
    modalPicker_->setLocationCoordinate(kSeattleLatitude, kSeattleLongitude);
    modalPicker_->setDelegate(this);
    modalPicker_->loadData();
    presentViewController(modalPicker_, true);
}

} // namespace zavrel::sharing
