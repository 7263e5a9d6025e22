// The dialer tab: a paged view whose first page is the key pad with the number field and the
// registration strip, and whose second page is the call history. The keys dial an audio or video call,
// open a chat, and play a key tone per digit; the strip's switch signs out.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/dialer/DialerHost.h"
#include "screens/dialer/NumberEntry.h"
#include "screens/dialer/RecentsView.h"

namespace zavrel::dialer {

class NumpadViewController : public ui::ViewController,
                             public ui::TextFieldDelegate,
                             public ui::ScrollViewDelegate {
public:
    explicit NumpadViewController(std::shared_ptr<DialerHost> host);
    ~NumpadViewController() override;

    // When set, the navigation bar offers "Favorites", which pushes the screen this makes.
    std::function<std::shared_ptr<ui::ViewController>()> makeFavoritesScreen;
    // When set, the navigation bar offers "Recents", the call history as a screen of its own.
    std::function<std::shared_ptr<ui::ViewController>()> makeRecentsScreen;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // The number field while the key pad is the page shown: a number is typed without a click.
    ui::View* fieldForTyping() override;

    // Key handlers (the key's tag).
    void onButtonNumpadDown(int tag);
    void onButtonNumpadUp(int tag);
    void onLoginSwitch();
    void updateStatus();
    void onRegistrationEvent(int eventType);
    // Paging.
    void swipeLeftDoMethod();
    void swipeRightDoMethod();
    void displayRecentsView();
    void disAppearRecentsView();
    void pageTurn();
    // Recents page header.
    void dataSetChange();
    void historyClear();
    void historyBack();
    void historyDetailSet();

    // What a person sees and touches.
    ui::TextField* labelNumber() const { return labelNumber_.get(); }
    ui::Label* labelStatus() const { return labelStatus_.get(); }
    ui::View* viewStatus() const { return viewStatus_.get(); }
    ui::Switch* loginStatus() const { return loginStatus_.get(); }
    ui::ActivityIndicator* activityIndicator() const { return activityIndicator_.get(); }
    ui::Button* btnRecent() const { return btnRecent_.get(); }
    ui::Button* key(int tag) const;
    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    ui::PageControl* pageController() const { return pageController_.get(); }
    RecentsView* recentsView() const { return recentsView_.get(); }
    ui::SegmentedControl* contactSegmentedControl() const { return contactSegmentedControl_.get(); }
    ui::Button* clearBtn() const { return clearBtn_.get(); }
    ui::Button* backNumpadBtn() const { return backNumpadBtn_.get(); }
    ui::Button* backBtn() const { return backBtn_.get(); }
    // The full dialled number.
    const std::string& longText() const { return field_.longText; }

    // ui::TextFieldDelegate
    void textFieldDidBeginEditing(ui::TextField&) override;
    void textFieldDidEndEditing(ui::TextField&) override;
    bool textFieldShouldReturn(ui::TextField&) override;
    // ui::ScrollViewDelegate
    void scrollViewDidScroll(ui::ScrollView&) override;

private:
    ui::TabBarItem* dialerTabItem();
    void moveToPage(int page, bool animated);
    // The field shows the number in a size that fits its width.
    void showNumber();
    // Takes a number typed into the field since the keys last showed theirs.
    void takeTypedNumber();

    std::shared_ptr<DialerHost> host_;
    NumberField field_;
    std::string shown_; // what the field was last given
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::View> numPadView_, recentsPage_, header_;
    std::shared_ptr<RecentsView> recentsView_;
    std::shared_ptr<ui::View> viewStatus_;
    std::shared_ptr<ui::Label> labelStatus_;
    std::shared_ptr<ui::Switch> loginStatus_;
    std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
    std::shared_ptr<ui::TextField> labelNumber_;
    std::shared_ptr<ui::Button> btnRecent_;
    std::array<std::shared_ptr<ui::Button>, 16> keys_;
    std::shared_ptr<ui::PageControl> pageController_;
    std::shared_ptr<ui::SegmentedControl> contactSegmentedControl_;
    std::shared_ptr<ui::Button> clearBtn_, backNumpadBtn_, backBtn_;
    int lastPage_ = 0;
};

} // namespace zavrel::dialer
