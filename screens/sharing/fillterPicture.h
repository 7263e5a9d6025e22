// The social screen: a segmented control over three panes. Facebook: the login button, the user's
// picture and greeting, a status update, a photo post, and the friend and place pickers; Twitter: the
// followers list; Google+: an empty pane. Signing in or out writes the user default "fbusername",
// which the other screens read as the sign that a Facebook account is linked.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/FacebookPosting.h"
#include "screens/sharing/FacebookLoginView.h"
#include "screens/sharing/FacebookPickerViewController.h"
#include "screens/sharing/TwitterView.h"

namespace zavrel::sharing {

// The promotional text of a status update, posted unchanged.
extern const char* const kPromotionalStatus;
// Where the place picker looks: the centre of Seattle.
inline constexpr double kSeattleLatitude = 47.608013, kSeattleLongitude = -122.335167;

class fillterPicture : public ui::ViewController,
                       public FacebookLoginViewDelegate,
                       public FacebookPickerDelegate,
                       public ui::SearchBarDelegate,
                       public ui::ImagePickerControllerDelegate {
public:
    fillterPicture(std::shared_ptr<FacebookSessionHost> facebook,
                   std::shared_ptr<TwitterAccountsHost> twitter);
    ~fillterPicture() override;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidUnload();

    // The segmented control's action: 0 Facebook, 1 Twitter, 2 Google+; others change nothing.
    void segmentedControlIndexChanged();
    void reloadFolowersData();
    void simpleGPlus() {}

    // The buttons' actions.
    void postStatusUpdateClick();
    void postPhotoClick();
    void pickFriendsClick();
    void pickPlaceClick();
    void publishAction() { selectFriendsButtonAction(); }
    void selectFriendsButtonAction();

    // The outcome's alert: "Success" with the post's id, "Error", or none when the client told the user.
    static void showAlert(const std::string& message, const screens::chat::FacebookPost& result);

    // Login view events.
    void loginViewShowingLoggedInUser(FacebookLoginView&) override;
    void loginViewFetchedUserInfo(FacebookLoginView&, const social::GraphUser& user) override;
    void loginViewShowingLoggedOutUser(FacebookLoginView&) override;
    void loginViewHandleError(FacebookLoginView&, const std::string& error) override;

    // Friend filter and pickers' ends.
    bool shouldIncludeUser(FacebookPickerViewController&, const social::GraphEntry& user) override;
    void pickerDone(FacebookPickerViewController& picker) override;
    void pickerCancelled(FacebookPickerViewController& picker) override;
    void searchButtonClicked(ui::SearchBar& bar) override;
    void cancelButtonClicked(ui::SearchBar& bar) override;

    // The photo chosen (or not).
    void didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                       const ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;

    // What a test looks at.
    ui::SegmentedControl* segmentedControl() const { return segments_.get(); }
    ui::View* fbView() const { return fbView_.get(); }
    TwitterView* twiterView() const { return twiterView_.get(); }
    ui::View* googlePlusView() const { return googlePlusView_.get(); }
    ui::Button* buttonPostStatus() const { return buttonPostStatus_.get(); }
    ui::Button* buttonPostPhoto() const { return buttonPostPhoto_.get(); }
    ui::Button* buttonPickFriends() const { return buttonPickFriends_.get(); }
    ui::Button* buttonPickPlace() const { return buttonPickPlace_.get(); }
    ui::Label* labelFirstName() const { return labelFirstName_.get(); }
    FacebookProfilePictureView* profilePic() const { return profilePic_.get(); }
    FacebookLoginView* loginView() const { return loginView_.get(); }
    FacebookPickerViewController* friendPickerController() const { return friendPickerController_.get(); }
    ui::SearchBar* searchBar() const { return searchBar_.get(); }
    const std::optional<std::string>& searchText() const { return searchText_; }
    const std::optional<social::GraphUser>& loggedInUser() const { return loggedInUser_; }
    // Posts and photo uploads under way.
    int postsInFlight() const { return postsInFlight_; }

private:
    void addSearchBarToFriendPickerView();
    void handleSearch(ui::SearchBar& bar);
    void handlePickerDone();
    void makeFriendPicker();
    void embedFriendPicker();
    std::shared_ptr<ui::Button> actionButton(double y, const std::string& title,
                                             void (fillterPicture::*action)());
    void postPhoto(const std::string& pictureFile);

    std::shared_ptr<FacebookSessionHost> facebook_;
    std::shared_ptr<TwitterAccountsHost> twitter_;
    screens::chat::FacebookPosting posting_;
    std::shared_ptr<ui::SegmentedControl> segments_;
    std::shared_ptr<ui::View> fbView_, googlePlusView_;
    std::shared_ptr<TwitterView> twiterView_;
    std::shared_ptr<ui::Button> buttonPostStatus_, buttonPostPhoto_, buttonPickFriends_, buttonPickPlace_;
    std::shared_ptr<ui::Label> labelFirstName_;
    std::optional<social::GraphUser> loggedInUser_;
    std::shared_ptr<FacebookProfilePictureView> profilePic_;
    std::shared_ptr<FacebookLoginView> loginView_;
    std::shared_ptr<FacebookPickerViewController> friendPickerController_; // made once, reused
    std::shared_ptr<FacebookPickerViewController> modalPicker_;            // Pick Friends or Pick Place
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::optional<std::string> searchText_;
    std::shared_ptr<ui::ImagePickerController> imagePicker_;
    std::shared_ptr<foundation::Timer> followersTimer_;
    int postsInFlight_ = 0;
    int stillsWritten_ = 0; // camera stills written out to be posted
};

} // namespace zavrel::sharing
