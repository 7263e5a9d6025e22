// The room side of the chat screen: it follows the bound room (adopted once joined, re-titled when its
// subject changes), shows the push-to-talk bar and the "Connecting..." bar, opens the settings panel
// from the settings button, and leaves the room.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/View.h"
#include "screens/chat/GroupChatHost.h"
#include "screens/chat/GroupChatSetting.h"

namespace zavrel::screens::chat {

class ChatViewController;

class ChatRoomController : public GroupChatEvents, public GroupChatSettingOwner {
public:
    static constexpr int kConnectingBarTag = 301;
    static constexpr int kPTTBarTag = 302;
    static constexpr int kPTTAlertTag = 1021;

    // host may be null (a chat without the chat service): the bars and the button still exist.
    ChatRoomController(ChatViewController& screen, GroupChatHost* host);
    ~ChatRoomController() override;

    // Makes the bars, the settings button and the panel in the screen's view, and starts following.
    void viewDidLoad(ui::View& root);
    void viewWillAppear();
    // The screen was bound to its party.
    void bound();

    // The joined room the screen follows (empty while none is).
    const std::string& mChatRoom() const { return mChatRoom_; }

    void showPTTTitle();
    // The push-to-talk screen's tip for the bar.
    void setTextforTip(const std::string& text);
    void onPTT();
    void showConnectingView();
    void hideConnectingView();
    void chatSetting();
    // A room's audio (1) or video (2) call button: the panel offers the participants to call.
    void chooseCallParticipant(int type);
    bool isSettingViewShow() const;
    void refeshGroupInfo();

    ui::Button* pttBar() const { return pttBar_.get(); }
    ui::View* connectingBar() const { return connecting_.get(); }
    ui::BarButtonItemPtr settingButton() const { return setting_; }
    GroupChatSetting* panel() const { return panel_.get(); }

    // GroupChatSettingOwner
    void doneSetting() override;
    void leaveGroup() override;
    ui::View* ownerView() override;
    std::string currentRoom() override { return mChatRoom_; }

    // GroupChatEvents
    void roomDidJoin(const std::string& roomJid) override;
    void roomSubjectChanged(const std::string& roomJid) override;
    void pttPresence(const std::string& roomJid) override;
    void groupChatDisconnect(const std::string& state) override;
    void pttListChanged() override { showPTTTitle(); }

private:
    bool isGroupChat() const;
    double barTop() const;
    std::string partyUser() const;

    ChatViewController& screen_;
    GroupChatHost* host_;
    bool observing_ = false;
    std::string mChatRoom_;
    std::shared_ptr<ui::Button> pttBar_;
    std::shared_ptr<ui::View> connecting_;
    ui::BarButtonItemPtr setting_;
    std::shared_ptr<GroupChatSetting> panel_;
};

} // namespace zavrel::screens::chat
