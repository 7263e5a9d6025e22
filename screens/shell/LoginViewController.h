// The sign-in screen, in a window of its own above the main window: user id, password and server
// make the account profile "id@server", whose configuration gets the identity and the server; then
// the stack is stopped and the application delegate registers. Registration events drive it until
// it closes on success. Name resolution and the stack stop run off the main thread behind the
// "Login..." overlay.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerSheets.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace zavrel::engine {
class NgnConfigurationService;
class NgnProfileService;
} // namespace zavrel::engine

namespace zavrel::screens {

class LoginViewController : public ui::ViewController, public ui::TextFieldDelegate {
public:
    LoginViewController();
    ~LoginViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The first field still empty (a new user's id, a returning one's password), else the user id.
    ui::View* fieldForTyping() override;

    void show();
    void hide();
    void closeView();
    bool isShown() const;
    // Takes the screen out of its window and hides the window at once (no fade).
    void closeWindow();

    // Actions.
    void onLoginButtonPress();
    void settingButtonPress();
    // The saved accounts in a sheet: Done fills the form from the one shown, Delete asks to remove it.
    void bttouch();
    void done_clicked();
    void delete_clicked();
    // The sheet's "Delete": asks "Delete the saved account <profile>?" first.
    void confirmDelete();
    void onNewUser();
    void onForgotPassword();
    void loginToSipServer();
    void loginAlter();
    void onRegistrationEvent(int eventType, int sipCode, const std::string& sipPhrase);

    // Outlets (tests read and drive them as a person would).
    ui::TextField* userName() const { return userName_.get(); }
    ui::TextField* password() const { return password_.get(); }
    ui::TextField* domain() const { return domain_.get(); }
    ui::Switch* remem() const { return remem_.get(); }
    ui::Button* loginButton() const { return loginButton_.get(); }
    ui::Button* settingButton() const { return settingButton_.get(); }
    ui::Button* profileButton() const { return profileButton_.get(); }
    ui::Button* btnNewUser() const { return btnNewUser_.get(); }
    ui::Button* btnForgotPassword() const { return btnForgotPassword_.get(); }
    ui::View* frame() const { return frame_.get(); }
    // The saved-accounts sheet while it is shown, else null.
    ui::ActionSheetStringPicker* profileSheet() const;
    std::string currentServer() const { return currentServer_; }
    std::string pickedProfile() const { return mPickedProfile; }
    ui::Window* ownWindow() const { return window_.get(); }

    // TextFieldDelegate: the return key moves to the next field.
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void fillFields();
    void setControlsEnabled(bool enabled);
    void beginRegistration(); // stops the stack off the main thread, then registers
    std::vector<std::string> profiles() const;
    // The saved account at that row of the sheet becomes the picked one; false for no such row.
    bool pickProfileAt(int row);

    std::shared_ptr<engine::NgnConfigurationService> mConfigurationService;
    std::shared_ptr<engine::NgnProfileService> mProfileService;
    std::shared_ptr<ui::TextField> userName_, password_, domain_;
    std::shared_ptr<ui::Switch> remem_;
    std::shared_ptr<ui::Button> loginButton_, settingButton_, profileButton_, btnNewUser_, btnForgotPassword_;
    std::shared_ptr<ui::Label> labelAgent_;
    std::shared_ptr<ui::View> frame_;
    std::shared_ptr<ui::ActionSheetStringPicker> profileSheet_;
    std::shared_ptr<ui::AlertView> failAlert_;
    std::shared_ptr<ui::AlertView> deleteAlert_;
    std::shared_ptr<ui::Window> window_;
    std::string mPickedProfile;
    int remIndex_ = 0;
    std::string currentServer_;
};

} // namespace zavrel::screens
