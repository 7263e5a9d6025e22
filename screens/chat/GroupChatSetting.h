// The chat screen's settings panel: for a room its subject, participants with presence and the admin
// mark, "Add More Participants", the admin's kick, ban and contact info, and "Delete and Leave"; for a
// one-to-one chat the peer and "Add More Participants", which makes a new room with them. With a
// setting type of 1 or 2 it is the list from which a participant is called (audio, video).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/GroupChatHost.h"

namespace zavrel::screens::chat {

// The chat screen, as the panel reaches it.
class GroupChatSettingOwner {
public:
    virtual ~GroupChatSettingOwner() = default;
    virtual void doneSetting() = 0;
    virtual void leaveGroup() = 0;
    // Where the user-manager sheet shows.
    virtual ui::View* ownerView() = 0;
    // The room the screen follows now (the subject goes to it); empty when none is joined.
    virtual std::string currentRoom() = 0;
};

class GroupChatSetting : public ui::ViewController,
                         public ui::TableViewDataSource,
                         public ui::TableViewDelegate,
                         public ui::AlertViewDelegate,
                         public ui::ActionSheetDelegate,
                         public GroupChatEvents {
public:
    static constexpr int kSubjectAlertTag = 105;
    static constexpr double kRowHeight = 50;

    GroupChatSetting(GroupChatHost* host, GroupChatSettingOwner& owner);
    ~GroupChatSetting() override;

    void setRemoteParty(const std::string& party) { remoteParty_ = party; }
    const std::string& remoteParty() const { return remoteParty_; }
    // The joined room (empty: none).
    void setMChatRoom(const std::string& roomJid);
    const std::string& mChatRoom() const { return mChatRoom_; }
    void setGroupChat(bool group);
    bool isGroupChat() const { return isGroupChat_; }
    void setMSettingType(int type) { settingType_ = type; }
    int mSettingType() const { return settingType_; }
    bool createGroup() const { return createGroup_; }
    bool isChairman() const { return isChairman_; }
    const std::string& groupAdmin() const { return groupAdmin_; }

    // Copies under the list's lock.
    std::vector<RoomContact> participants() const;
    std::vector<RoomContact> participantsNotAttended() const;

    // Rebuilds both lists and reloads the table.
    void disPlayParticipant();
    // Moves the redisplay to the main thread, without waiting.
    void groupChatUpdateAdmin();
    void addMembers();
    void addOrShowInfo(const RoomContact& contact);
    // The chat screen that owns this panel and its host is going; a navigation stack let go from the
    // bottom up can still hold the panel a moment longer, and it must then touch neither.
    void ownerGone();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didMoveToParentViewController(ui::ViewController* parent) override;

    ui::TableView* tableView() const { return table_.get(); }
    // The status icon a participant row shows ("" for other rows).
    static std::string statusIconOf(const ui::TableViewCell& cell);
    ui::Button* doneButton() const { return done_.get(); }
    // The leave row's button, once its row was drawn.
    ui::Button* leaveButton() const { return leave_.get(); }

    // GroupChatEvents
    void presenceReceived(const std::string& from) override;
    void adminUpdate() override;
    void contactPresenceChanged() override;

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void clickedButtonAtIndex(ui::AlertView&, int index) override;
    void clickedButtonAtIndex(ui::ActionSheet&, int index) override;

private:
    bool settingsMode() const { return settingType_ == 0; }
    bool groupSettings() const { return settingsMode() && isGroupChat_; }
    // No more room events or presence refreshes.
    void stopFollowing();
    void chosen(const std::vector<RoomContact>& contacts);
    ui::TableViewCellPtr participantCell(ui::TableView&, const RoomContact* contact, int section);

    GroupChatHost* host_;
    GroupChatSettingOwner* owner_;
    std::string remoteParty_;
    std::string mChatRoom_;
    bool isGroupChat_ = false;
    int settingType_ = 0;
    std::string groupAdmin_;
    bool isChairman_ = false;
    bool createGroup_ = false;
    bool observing_ = false;
    mutable std::mutex participantsMutex_; // guards participants_ and notAttended_
    std::vector<RoomContact> participants_;
    std::vector<RoomContact> notAttended_;
    std::shared_ptr<foundation::Timer> presenceTimer_;
    std::shared_ptr<ui::View> header_;
    std::shared_ptr<ui::Button> done_;
    std::shared_ptr<ui::TableView> table_;
    ui::TableViewCellPtr subjectCell_;
    ui::TableViewCellPtr leaveCell_;
    std::shared_ptr<ui::Button> leave_;
};

} // namespace zavrel::screens::chat
