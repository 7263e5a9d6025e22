// A clip message full screen: the movie plays (with its sound) from the moment the screen shows and
// stops when it goes; the share menu (the top bar's Share) forwards the message to a contact or
// saves the clip into the photo album.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoviePlayer.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/media/ChatImageViewController.h"

namespace zavrel::screens::chat {

class ChatVideoViewController : public ui::ViewController {
public:
    static constexpr double kShareMenuHeight = 216;
    using Actions = ChatImageViewController::Actions;

    // The movie's file; a missing file leaves the screen without a player.
    explicit ChatVideoViewController(const std::string& path, Actions actions = {});
    ~ChatVideoViewController() override;

    const std::string& videoURL() const { return videoURL_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void done();
    void actionShowMenu();
    void saveVideo();
    void forwardVideo();

    ui::MoviePlayer* moviePlayer() const { return player_.get(); }
    bool showShareMenuBar() const { return showShareMenuBar_; }
    ui::View* shareMenuBar() const { return shareMenu_.get(); }
    ui::Button* doneButton() const { return doneButton_.get(); }
    ui::Button* shareButton() const { return shareButton_.get(); }
    ui::Button* forwardButton() const { return forwardButton_.get(); }
    ui::Button* saveButton() const { return saveButton_.get(); }
    std::string toastText() const;
    const std::string& savedFile() const { return savedFile_; }

private:
    void setShareMenuShown(bool shown);
    void showToast(const std::string& text);

    std::string videoURL_, savedFile_;
    Actions actions_;
    bool showShareMenuBar_ = false;
    std::shared_ptr<ui::MoviePlayer> player_;
    std::shared_ptr<ui::View> shareMenu_;
    std::shared_ptr<ui::Button> doneButton_, shareButton_, forwardButton_, saveButton_;
    std::shared_ptr<ui::Label> toast_;
};

} // namespace zavrel::screens::chat
