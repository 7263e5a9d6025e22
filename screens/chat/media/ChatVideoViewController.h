// A clip message full screen: the movie plays (with its sound) from the moment the screen shows and
// stops when it goes, with the player's embedded controls (play/pause, scrubber, times); the share
// menu (the top bar's Share) forwards the message to a contact or saves the clip into the album.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoviePlayer.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/media/MediaShareMenu.h"

namespace zavrel::screens::chat {

class ChatVideoViewController : public ui::ViewController {
public:
    static constexpr double kShareMenuHeight = MediaShareMenu::kHeight;
    using Actions = MediaShareActions;

    // The movie's file; a missing file leaves the screen without a player.
    explicit ChatVideoViewController(const std::string& path, Actions actions = {});
    ~ChatVideoViewController() override;

    const std::string& videoURL() const { return videoURL_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Covered by a call's window, or a call started: the movie pauses where it is.
    void screenInterrupted() override;
    // Escape closes the share menu when it is open, else the player, as Done does: the player has no
    // Cancel or Back for the key to find.
    bool escapeKeyPressed() override;

    void done();
    void actionShowMenu();
    void saveVideo();
    void forwardVideo();

    ui::MoviePlayer* moviePlayer() const { return player_.get(); }
    bool showShareMenuBar() const { return shareMenu_.shown(); }
    ui::View* shareMenuBar() const { return shareMenu_.bar(); }
    ui::Button* doneButton() const { return doneButton_.get(); }
    ui::Button* shareButton() const { return shareButton_.get(); }
    ui::Button* forwardButton() const { return shareMenu_.forwardButton(); }
    ui::Button* saveButton() const { return shareMenu_.saveButton(); }
    std::string toastText() const { return shareMenu_.toastText(); }
    const std::string& savedFile() const { return shareMenu_.savedFile(); }

private:
    std::string videoURL_;
    std::shared_ptr<ui::MoviePlayer> player_;
    std::shared_ptr<ui::Button> doneButton_, shareButton_;
    MediaShareMenu shareMenu_;
};

} // namespace zavrel::screens::chat
