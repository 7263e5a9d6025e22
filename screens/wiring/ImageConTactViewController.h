// The meeting start screen: a carousel of top friends (the user first, then the most connected person
// of each group met together), the name of the one in front, and a grid of contact tiles with their
// presence, several of which can be chosen; the action button starts a meeting with them, or a chat
// or a call with one. The groups are ranked off the main thread from the meeting counts.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Carousel.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/Popovers.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/TileStroke.h"
#include "screens/meetings/MeetingData.h"
#include "screens/shell/StackMenu.h"

namespace zavrel::contacts {
class CellCollectionCell;
}

namespace zavrel::screens {

using contacts::CellCollectionCell;

// A contact as the start screen shows it.
struct StartContact {
    std::string displayName, xtarnId, mainNumber, avatarFile;
    bool isXTARNContact = false;
    int presence = 0; // the presence status of the main number
};

class StartScreenHost {
public:
    virtual ~StartScreenHost() = default;
    // Every contact of every group, group after group (main thread).
    virtual std::vector<StartContact> contacts() = 0;
    virtual StartContact ownContact() = 0;
    virtual std::string profile() = 0;
    // The meetings kept for the start screen (removed ones and those the user chaired).
    virtual std::vector<meetings::MeetingInfo> meetingHistory() = 0;
    // A meeting submitted at once with these people (name, number).
    virtual void submitMeeting(const std::vector<std::pair<std::string, std::string>>& people) = 0;
    virtual void openChat(const std::string& xtarnId) = 0;
    virtual void call(const std::string& number, bool video) = 0;
};

class ImageConTactViewController : public ui::ViewController,
                                   public ui::CollectionViewDataSource,
                                   public ui::CollectionViewDelegate,
                                   public EVentTouch {
public:
    explicit ImageConTactViewController(std::shared_ptr<StartScreenHost> host);
    ~ImageConTactViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The grid's contacts from the host, in the stored drag order.
    void loadContact();
    // The ranked groups are in (or none were found): the carousel and its grids.
    void finishReloadBuddyList();
    void refreshList();
    void selectPosition(int position);
    void deselectPosition(int position);
    void refreshSelectID();
    // The contacts' presence read again, the grid redrawn.
    void refreshPresence();
    // The carousel's button of an item.
    void buttonTappedAtIndex(size_t index);
    // Moves a tile; the selection marks follow and the order is stored.
    void moveTile(int from, int to);
    // The action button and the menu's choice.
    void Action();
    void touchEvent(int index) override;
    void callMCU();
    // A finger drawn over the tiles chooses or unchooses each once per stroke.
    void handleGesture(ui::GestureRecognizer& pan);
    // Contact and presence events: a contact list change reloads at once (type 0); other changes
    // reload once, 1.5 s after the first of a burst.
    void onContactEvent(int type);
    void onPresenceEvent(int type, bool carriesPresence);
    bool isRefreshPending() const { return refreshTimer_ != nullptr; }
    // The tip "Chose images and make MCU call", shown once per run of the application.
    static bool tipShownThisRun();
    bool showsTip = true; // false: never (a picture of the screen without it)
    bool tipDecided() const { return tipDecided_; }
    ui::TipPopover* tip() const { return tip_.get(); }
    int delayedRefreshes() const { return delayedRefreshes_; }

    bool loadSmartBuddyList() const { return loadSmartBuddyList_; }
    bool isRanking() const { return ranking_; }
    const std::vector<StartContact>& listfriends() const { return listfriends_; }
    const std::vector<StartContact>& topUser() const { return topUser_; }
    const std::vector<StartContact>& passListChecked() const { return passListChecked_; }
    bool isSelected(int position) const { return selectedIdx_.count(position) > 0; }
    ui::CollectionView* collectionView() const { return grid_.get(); }
    ui::Carousel* carousel() const { return carousel_.get(); }
    ui::Label* nameVip() const { return nameVip_.get(); }
    const ui::BarButtonItemPtr& actionItem() const { return btnAction_; }
    const ui::BarButtonItemPtr& refreshItem() const { return btnLeftAction_; }
    StackMenu* stackMenu() const { return stackMenu_.get(); }

    int numberOfItemsInSection(ui::CollectionView&, int) override { return int(listfriends_.size()); }
    ui::CollectionViewCellPtr cellForItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    ui::Size sizeForItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override { return {72, 72}; }
    bool canMoveItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override { return true; }
    void moveItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& from,
                             const ui::IndexPath& to) override {
        moveTile(from.item(), to.item());
    }

private:
    static bool& tipShown();
    void setCellSelection(CellCollectionCell& cell, bool selected);
    void updateTitle();
    void reloadCarousel();
    void showGroup(size_t index);
    StartContact contactWithId(const std::string& id) const;

    std::shared_ptr<StartScreenHost> host_;
    std::vector<StartContact> all_;         // every contact, in the stored order
    std::vector<StartContact> listfriends_; // the grid
    std::map<int, bool> selectedIdx_;
    std::vector<StartContact> passListChecked_;
    std::vector<StartContact> topUser_;
    std::vector<std::vector<StartContact>> listFriendsFromTop_;
    bool loadSmartBuddyList_ = false;
    bool ranking_ = false; // main thread only
    std::shared_ptr<ui::Carousel> carousel_;
    std::shared_ptr<ui::Label> nameVip_;
    std::shared_ptr<ui::CollectionView> grid_;
    ui::BarButtonItemPtr btnAction_, btnLeftAction_;
    std::shared_ptr<StackMenu> stackMenu_;
    std::shared_ptr<foundation::Timer> refreshTimer_; // a delayed refresh is pending
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    zavrel::contacts::TileStroke stroke_;
    std::shared_ptr<ui::TipPopover> tip_;
    bool tipDecided_ = false;
    int delayedRefreshes_ = 0;
};

} // namespace zavrel::screens
