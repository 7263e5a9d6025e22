// The share menu the chat's media viewers show at their foot: Forward hands the message to a contact
// and says over the medium whether it went; Save writes the medium into the photo album under a
// "Processing" sheet and answers with an alert.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens::chat {

// What a viewer needs from the chat: a contact picker and the forward itself, and the album.
struct MediaShareActions {
    // Asks for a contact; done hears its party and name (never when cancelled).
    std::function<void(std::function<void(const std::string& party, const std::string& name)> done)>
        pickContact;
    // Forwards the message; true once it went out.
    std::function<bool(const std::string& party)> forward;
    // The folder media are saved into ("" when there is none).
    std::function<std::string()> albumFolder;
};

class MediaShareMenu {
public:
    static constexpr double kHeight = 216;

    // How the note after a forward names the recipient.
    enum class Recipient { Name, Party };

    // The owner is the viewer the menu sits in: its callbacks end with it.
    MediaShareMenu(ui::ViewController& owner, MediaShareActions actions);

    // Adds the menu (hidden) and the note to the viewer's root view; the items run forward and save.
    void build(ui::View& root, std::function<void()> forward, std::function<void()> save);

    bool shown() const { return shown_; }
    void setShown(bool shown);
    // A tap on the viewer above the menu closes it.
    void tapped(ui::Point inView);

    // Hides the menu, asks for a contact and forwards; the note says whether it went.
    void forward(Recipient named);
    // Hides the menu and, under the "Processing" sheet, has write save into the album folder (made
    // when missing); write answers the file it wrote, "" on failure. The alert says which it was.
    void save(const std::function<std::string(const std::string& folder)>& write, const std::string& title,
              const std::string& succeeded, const std::string& failed);

    ui::View* bar() const { return menu_.get(); }
    ui::Button* forwardButton() const { return forwardButton_.get(); }
    ui::Button* saveButton() const { return saveButton_.get(); }
    // The note over the medium after a forward ("" when none shows).
    std::string toastText() const;
    // The file the last save wrote.
    const std::string& savedFile() const { return savedFile_; }

private:
    void showToast(const std::string& text);

    ui::ViewController& owner_;
    MediaShareActions actions_;
    bool shown_ = false;
    std::string savedFile_;
    std::shared_ptr<ui::View> menu_;
    std::shared_ptr<ui::Button> forwardButton_, saveButton_;
    std::shared_ptr<ui::Label> toast_;
};

} // namespace zavrel::screens::chat
