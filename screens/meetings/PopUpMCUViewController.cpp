/*
 * Shows one meeting's details with a row of participants and places the call when the user joins.
 * The public strings and mcuparticipans are its input, read in viewWillAppear, so they must be set
 * before the screen appears. The tone starts on appearing and stops on disappearing, which also
 * empties the participants, so they have to be filled again for another showing. Join goes through
 * dismissPopUp first and then to the host.
 */
#include "screens/meetings/PopUpMCUViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/Ui.h"

namespace zavrel::meetings {

namespace {

constexpr double kRowTop = 138, kRowHeight = 80, kItemWidth = 70;

// A missing key gives an empty string, so incomplete participant data still yields a cell.
std::string text(const foundation::Dictionary& d, const char* key) {
    const auto it = d.find(key);
    return it == d.end() ? std::string() : valueText(it->second);
}

} // namespace

// In a content width of 302, three participants give a row 210 wide at x = 46. None gives zero
// width at the middle, and four or more scroll inside the fixed row.
ui::Rect participantRowFrame(size_t participants, double contentWidth) {
    if (participants > 3) return ui::Rect(6, kRowTop, 290, kRowHeight);
    const double width = kItemWidth * double(participants);
    return ui::Rect((contentWidth - width) / 2, kRowTop, width, kRowHeight);
}

// "123" becomes "0123", "0123" stays as it is, and an empty id becomes "0".
std::string popUpParticipantId(const std::string& id) {
    return !id.empty() && id[0] == '0' ? id : "0" + id;
}

McuPopUpCollecCellCollectionViewCell::McuPopUpCollecCellCollectionViewCell()
    : CollectionViewCell(kPopUpCellId) {
    avatar_ = std::make_shared<ui::ImageView>(ui::Rect(10, 4, 50, 50));
    // Half of the 50-point side, which makes the square a circle; the clipping below is what cuts
    // the image to it.
    avatar_->setCornerRadius(25);
    avatar_->setBorderWidth(2);
    avatar_->setClipsToBounds(true);
    contentView()->addSubview(avatar_);
    name_ = std::make_shared<ui::Label>(ui::Rect(0, 58, kItemWidth, 18));
    name_->setTextAlignment(ui::TextAlignment::Center);
    name_->setFont(ui::Font::systemFont(12));
    contentView()->addSubview(name_);
}

// Reads Urole_id and Uname, so these must be set before the call. Both border colours are assigned
// because a reused cell may still have the other one. A null image is replaced by the stock
// avatar.
void McuPopUpCollecCellCollectionViewCell::initUI(const ui::Image& avatar) {
    avatar_->setBorderColor(Urole_id == "1" ? ui::Color(0.2, 0.75, 0.3) : ui::Color::white());
    avatar_->setImage(avatar.isNull() ? ui::Image::named("noavatar_icon_48.png") : avatar);
    name_->setText(Uname);
}

PopUpMCUViewController::PopUpMCUViewController(std::shared_ptr<MeetingsHost> host) : host_(std::move(host)) {}

void PopUpMCUViewController::loadView() {
    auto content = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, kHeight));
    content->setBackgroundColor(ui::Color::white());
    content->setCornerRadius(6);
    content->setClipsToBounds(true);
    topic_ = std::make_shared<ui::Label>(ui::Rect(12, 14, kWidth - 24, 30));
    topic_->setTextAlignment(ui::TextAlignment::Center);
    topic_->setFont(ui::Font::boldSystemFont(18));
    content->addSubview(topic_);
    // Takes the label members by reference and creates them, so one call fills a title and value
    // pair. The value is 180 wide from x = 106 and ends at 286, leaving the same 16-point margin
    // as on the left.
    auto row = [&](double y, std::shared_ptr<ui::Label>& title, std::shared_ptr<ui::Label>& value) {
        title = std::make_shared<ui::Label>(ui::Rect(16, y, 90, 24));
        title->setTextColor(ui::Color(0.45, 0.45, 0.5));
        content->addSubview(title);
        value = std::make_shared<ui::Label>(ui::Rect(106, y, kWidth - 122, 24));
        value->setTextAlignment(ui::TextAlignment::Right);
        content->addSubview(value);
    };
    row(58, lbDuration_, duration_);
    row(90, lbStartTime_, startTime_);
    ui::CollectionViewFlowLayout layout;
    layout.itemSize = ui::Size{kItemWidth, kRowHeight};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    layout.scrollDirection = ui::ScrollDirection::Horizontal;
    // Has no width yet, as the number of participants is first used in viewWillAppear.
    participants_ = std::make_shared<ui::CollectionView>(participantRowFrame(0, kWidth), layout);
    participants_->setBackgroundColor(ui::Color::white());
    content->addSubview(participants_);
    join_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    join_->setFrame(ui::Rect(20, kHeight - 62, kWidth - 40, 46));
    join_->setCornerRadius(23);
    join_->setClipsToBounds(true);
    join_->setBackgroundColor(ui::Color(0.2, 0.75, 0.3));
    join_->setTitleColor(ui::Color::white());
    join_->setTitleColor(ui::Color(1, 1, 1, 0.5), ui::StateDisabled);
    content->addSubview(join_);
    setView(content);
}

void PopUpMCUViewController::viewDidLoad() {
    join_->setTitle(ui::localized("Join"));
    lbDuration_->setText(ui::localized("Duration"));
    lbStartTime_->setText(ui::localized("Starts"));
    // The cell type must be registered before the reload in viewWillAppear, since cells are
    // dequeued by this identifier.
    participants_->registerCell(kPopUpCellId,
                                [] { return std::make_shared<McuPopUpCollecCellCollectionViewCell>(); });
    participants_->setDataSource(this);
    join_->addTarget(
        *this, [this] { joinMCU(); }, ui::TouchUpInside);
}

void PopUpMCUViewController::viewWillAppear(bool) {
    topic_->setText(topicmcu);
    duration_->setText(durationText(durationmcu));
    startTime_->setText(meetingTimeText(starttimemcu));
    // Both ids are needed to build the call address, so Join stays disabled if either is missing.
    join_->setEnabled(!meeting_id.empty() && !mcu_id.empty());
    // Sized before the reload, so the cells are laid out in the row's final width.
    participants_->setFrame(participantRowFrame(mcuparticipans.size(), kWidth));
    participants_->reloadData();
    host_->meetingTone(true);
}

// The tone is stopped here, so it ends however the screen is left and not only through Join.
void PopUpMCUViewController::viewWillDisappear(bool) {
    mcuparticipans.clear();
    host_->meetingTone(false);
}

ui::CollectionViewCellPtr PopUpMCUViewController::cellForItemAtIndexPath(ui::CollectionView& view,
                                                                         const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<McuPopUpCollecCellCollectionViewCell>(
        view.dequeueReusableCell(kPopUpCellId, ip));
    // The list may have been emptied since the view last counted it, so an index beyond it returns
    // the cell unfilled.
    if (!cell || ip.item() < 0 || size_t(ip.item()) >= mcuparticipans.size()) return cell;
    const foundation::Dictionary& p = mcuparticipans[size_t(ip.item())];
    cell->Uid = text(p, "id");
    cell->Uname = text(p, "name");
    cell->Urole_id = text(p, "role_id");
    cell->Uuid_type = text(p, "uid_type");
    const std::string avatar = host_->localAvatarFile(popUpParticipantId(cell->Uid));
    // No local file gives a null image, which initUI turns into the stock avatar.
    cell->initUI(avatar.empty() ? ui::Image() : ui::Image::fromFile(avatar));
    return cell;
}

void PopUpMCUViewController::joinMCU() {
    // Copied first: closing the pop-up may end this screen's use.
    const std::string mcu = mcu_id, meeting = meeting_id;
    if (dismissPopUp) dismissPopUp();
    // Tested again because joinMCU is public and can be called without the button. The pop-up has
    // closed by then even if no call follows.
    if (meeting.empty() || mcu.empty()) return;
    host_->callMeeting(meetingParty(mcu, meeting, host_->ownId()));
}

} // namespace zavrel::meetings
