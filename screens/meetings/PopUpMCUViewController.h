// The invitation pop-up's content: a running meeting's topic, duration and start, its participants in
// a row of round avatars, and Join. The application delegate fills the fields before showing it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "screens/meetings/MeetingData.h"
#include "screens/meetings/MeetingsHost.h"

namespace zavrel::meetings {

inline constexpr const char* kPopUpCellId = "POPUPMCUCELL";

// Where the participants' row goes in the content: more than three take the fixed 290-point row,
// fewer a row 70 points per participant centred in the content, at the same top and height.
ui::Rect participantRowFrame(size_t participants, double contentWidth);

// The call address a participant's avatar is looked up by: the id with a leading "0".
std::string popUpParticipantId(const std::string& id);

class McuPopUpCollecCellCollectionViewCell : public ui::CollectionViewCell {
public:
    McuPopUpCollecCellCollectionViewCell();
    std::string Uid, Uname, Urole_id, Uuid_type;
    // Draws the avatar (green border for role "1") and the name.
    void initUI(const ui::Image& avatar);
    ui::ImageView* avatarView() const { return avatar_.get(); }
    ui::Label* nameLabel() const { return name_.get(); }

private:
    std::shared_ptr<ui::ImageView> avatar_;
    std::shared_ptr<ui::Label> name_;
};

class PopUpMCUViewController : public ui::ViewController, public ui::CollectionViewDataSource {
public:
    static constexpr double kWidth = 302, kHeight = 290;

    explicit PopUpMCUViewController(std::shared_ptr<MeetingsHost> host);

    std::string topicmcu, durationmcu, starttimemcu, mcu_id, meeting_id;
    std::vector<foundation::Dictionary> mcuparticipans;
    // Closes the pop-up and stops the tone (the application delegate's DismissPopUpMCU).
    std::function<void()> dismissPopUp;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Join: closes the pop-up, then calls the meeting when it has an id and an MCU number.
    void joinMCU();

    int numberOfItemsInSection(ui::CollectionView&, int) override { return int(mcuparticipans.size()); }
    ui::CollectionViewCellPtr cellForItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;

    ui::Label* topicLabel() const { return topic_.get(); }
    ui::Label* durationLabel() const { return duration_.get(); }
    ui::Label* startTimeLabel() const { return startTime_.get(); }
    ui::CollectionView* participants() const { return participants_.get(); }
    ui::Button* joinButton() const { return join_.get(); }

private:
    std::shared_ptr<MeetingsHost> host_;
    std::shared_ptr<ui::Label> topic_, duration_, startTime_, lbDuration_, lbStartTime_;
    std::shared_ptr<ui::CollectionView> participants_;
    std::shared_ptr<ui::Button> join_;
};

} // namespace zavrel::meetings
