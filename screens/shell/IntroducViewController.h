// The first-launch introduction (three pages on creating a meeting), also shown as Help: it takes the
// application window's root while shown and gives it back to the tab bar at the end.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "screens/shell/IntroView.h"

namespace ui {
class Window;
}

namespace zavrel::screens {

// What the introduction needs of the application shell.
struct IntroHost {
    std::shared_ptr<ui::Window> window;
    std::function<std::shared_ptr<ui::ViewController>()> tabBarController;
};

class IntroducViewController : public ui::ViewController, public IntroViewDelegate {
public:
    // completion: run when the introduction ends (at first launch it shows the login screen); none for
    // Help.
    static std::shared_ptr<IntroducViewController> initWithBlock(std::function<void()> completion);
    explicit IntroducViewController(std::function<void()> completion);

    // The first show keeps the host's window; showing again while shown changes nothing.
    void show(const IntroHost& host);
    void hide();

    void viewWillAppear(bool animated) override;
    IntroView* introDucView() const { return introDucView_.get(); }
    // Help's way back from any page; none at first launch, whose tour leads on to the login screen.
    ui::Button* closeButton() const {
        return completion_ || !introDucView_ ? nullptr : introDucView_->doneButton();
    }

    int Numofpages(IntroView&) override { return 3; }
    void introView(IntroView&, ui::View& page, int index) override;
    void onDoneButtonPressed() override;

private:
    void SetUpIntroViewDataSource();

    std::function<void()> completion_;
    std::vector<std::string> images_, titles_, subtitles_;
    std::shared_ptr<IntroView> introDucView_;
    std::shared_ptr<ui::Window> window_;
    std::function<std::shared_ptr<ui::ViewController>()> tabBarController_;
};

} // namespace zavrel::screens
