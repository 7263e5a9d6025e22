// The chat screen's call side: inside a call the "Return To Call" button over the table (and no
// calls of its own); outside, the "More Options" sheet with voice and video calls to the peer and the
// contact action. A room's calls go through the settings panel's participant chooser.
#pragma once

#include <memory>

#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/View.h"
#include "screens/chat/CallActionsHost.h"

namespace zavrel::screens::chat {

class ChatViewController;

class ChatCallController : public ui::ActionSheetDelegate {
public:
    static constexpr int kMoreOptionsTag = 3;
    static constexpr double kRTCHeight = 36;

    ChatCallController(ChatViewController& screen, CallActionsHost* host);

    void viewDidLoad(ui::View& root);
    void viewWillAppear();

    // Inside a call (set before the view loads, or by the window that opens the chat from a call).
    void setHideACT(bool inCall) { hideACT_ = inCall; }
    bool hideACT() const { return hideACT_; }
    void setRTCButtonShow(bool show) { rtcShow_ = show; }
    bool isRTCButtonShown() const { return rtcShow_; }

    void addbuttReturnCallAndhideACT();
    void hideButtonRTC();
    void removeRTC();

    // "More Options", and what its buttons do.
    void action();
    void onAudioCall();
    void onVideoCall();
    void onContact();
    void contactAction();

    ui::Button* buttonRTC() const { return rtc_.get(); }
    // What opens "More Options": inside a call a button at the end of the "Return To Call" bar,
    // outside one a navigation bar item of a one-to-one chat (none in a room).
    ui::Button* buttonMore() const { return more_.get(); }
    ui::BarButtonItemPtr moreItem() const { return moreItem_; }
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

private:
    bool hasNamedContact() const;

    ChatViewController& screen_;
    CallActionsHost* host_;
    bool hideACT_ = false;
    bool rtcShow_ = false;
    std::shared_ptr<ui::Button> rtc_, more_;
    ui::BarButtonItemPtr moreItem_;
    void showMoreItem();
};

} // namespace zavrel::screens::chat
