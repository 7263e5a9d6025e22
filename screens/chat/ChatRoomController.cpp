/*
 * Keeps the bars, the settings button and the settings panel of one chat screen in step with its
 * conversation. viewDidLoad builds these views and registers with the host, so doneSetting,
 * leaveGroup and the two connecting-bar methods, which use them unchecked, need it to have run.
 * bound and roomDidJoin set mChatRoom_, which stays empty until the host reports the room as
 * joined; calls and the panel work from it, while the screen's remote party names the conversation
 * whether joined or not. The push-to-talk state is asked of the host afresh when needed and not
 * kept here.
 */
#include "screens/chat/ChatRoomController.h"

#include "screens/chat/ChatCallController.h"

#include "messaging/XMPPService.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/ChatRow.h"
#include "screens/chat/ChatViewController.h"

namespace zavrel::screens::chat {

namespace {

ui::Image settingImage(bool group) {
    ui::Image image = ui::Image::named(group ? "group.png" : "user.png");
    if (!image.isNull()) return image;
    return ui::Image::icon(group ? "system-users-symbolic" : "avatar-default-symbolic", 22);
}

void pttAlert(const std::string& message) {
    auto alert = ui::AlertView::create("You are in push to talk call", message, nullptr, "OK");
    alert->setTag(ChatRoomController::kPTTAlertTag);
    alert->show();
}

} // namespace

ChatRoomController::ChatRoomController(ChatViewController& screen, GroupChatHost* host)
    : screen_(screen), host_(host) {}

// observing_ is set only where viewDidLoad registers, so a controller whose view never loaded has
// nothing to remove. The panel holds a reference to this object and is also handed to the
// navigation controller, so it is told that its owner is gone in case it lives longer.
ChatRoomController::~ChatRoomController() {
    if (observing_ && host_) host_->removeObserver(this);
    if (panel_) panel_->ownerGone();
}

double ChatRoomController::barTop() const {
    // The view starts under the navigation bar; inside a call, under "Return To Call".
    return screen_.calls() && screen_.calls()->isRTCButtonShown() ? ChatCallController::kRTCHeight : 0;
}

bool ChatRoomController::isGroupChat() const {
    return isRoomParty(screen_.remoteParty());
}

std::string ChatRoomController::partyUser() const {
    return messaging::XMPPService::getUserFromUri(screen_.remoteParty());
}

void ChatRoomController::viewDidLoad(ui::View& root) {
    const double width = root.bounds().width();
    pttBar_ = std::make_shared<ui::Button>(ui::Rect(0, 0, width, 35), ui::ButtonType::Custom);
    pttBar_->setTag(kPTTBarTag);
    pttBar_->setBackgroundColor(ui::Color::orange());
    pttBar_->setTitleColor(ui::Color::white());
    pttBar_->setTitle(ui::localized("Tap to join Push To Talk"));
    pttBar_->setAlpha(0.7);
    pttBar_->setHidden(true);
    pttBar_->addTarget(
        screen_, [this] { onPTT(); }, ui::TouchUpInside);
    root.addSubview(pttBar_);

    // At y -40 and 40 high, the bar ends exactly at the view's top edge until showConnectingView
    // moves it down.
    connecting_ = std::make_shared<ui::View>(ui::Rect(0, -40, width, 40));
    connecting_->setTag(kConnectingBarTag);
    connecting_->setBackgroundColor(ui::Color::orange());
    auto label = std::make_shared<ui::Label>();
    label->setFrame(ui::Rect(0, 0, width, 40));
    label->setFont(ui::Font::italicSystemFont(16));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setText(ui::localized("Connecting..."));
    connecting_->addSubview(label);
    connecting_->setHidden(true);
    root.addSubview(connecting_);

    // Always made: a screen opened on a room not joined yet, or on a person, has its settings too.
    setting_ = std::make_shared<ui::BarButtonItem>(settingImage(isGroupChat()), ui::BarButtonItemStyle::Plain,
                                                   ui::tiedTo(screen_, [this] { chatSetting(); }));
    screen_.navigationItem().setRightBarButtonItem(setting_);

    panel_ = std::make_shared<GroupChatSetting>(host_, *this);
    panel_->view()->setHidden(true);
    panel_->disPlayParticipant();

    // Registered last, so that an event finds the bars and the panel already made.
    if (host_) {
        host_->addObserver(this);
        observing_ = true;
    }
}

// panel_ is the last view made in viewDidLoad, so this one check also covers setting_ and pttBar_.
// The icon and the panel's mode are set again here because the party may differ from the one at
// load time.
void ChatRoomController::viewWillAppear() {
    if (!panel_) return;
    panel_->setGroupChat(isGroupChat());
    setting_->setImage(settingImage(isGroupChat()));
    if (isGroupChat())
        showPTTTitle();
    else
        pttBar_->setHidden(true);
}

void ChatRoomController::bound() {
    if (!isGroupChat() || !host_) {
        mChatRoom_.clear();
        if (pttBar_) pttBar_->setHidden(true);
        return;
    }
    // A room not joined yet leaves mChatRoom_ empty; roomDidJoin fills it in later.
    mChatRoom_ = host_->isJoined(screen_.remoteParty()) ? screen_.remoteParty() : std::string();
    if (pttBar_) showPTTTitle();
}

// Shows the bar only for a joined room that the host says is in a push-to-talk session, and hides
// it otherwise. Safe to call before the view is loaded, which pttListChanged and bound rely on.
void ChatRoomController::showPTTTitle() {
    if (!pttBar_) return;
    if (!host_ || mChatRoom_.empty() || !host_->isInPushToTalkSession(mChatRoom_)) {
        pttBar_->setHidden(true);
        return;
    }
    const PushToTalkState ptt = host_->pushToTalk();
    // The head count belongs to the user's own session, so it is shown only when that session is
    // in this very room. With joinedCount 3 the bar reads "3 people in the session"; with 0, or a
    // session in another room, it invites to join.
    if (ptt.strRoomPTT == partyUser() && ptt.hasSession && ptt.joinedCount != 0)
        pttBar_->setTitle(std::to_string(ptt.joinedCount) + ui::localized(" people in the session"));
    else
        pttBar_->setTitle(ui::localized("Tap to join Push To Talk"));
    // The top is worked out again at each showing, since the call button may have come or gone
    // since the last one.
    const ui::Rect f = pttBar_->frame();
    pttBar_->setFrame(ui::Rect(f.x(), barTop(), f.width(), f.height()));
    pttBar_->setHidden(false);
}

void ChatRoomController::setTextforTip(const std::string& text) {
    if (pttBar_) pttBar_->setTitle(text);
}

void ChatRoomController::onPTT() {
    if (!host_) return;
    const std::string server = host_->pttServer();
    const std::string room = messaging::XMPPService::getUserFromUri(mChatRoom_);
    if (auto* text = screen_.textView()) text->resignFirstResponder();
    const PushToTalkState ptt = host_->pushToTalk();
    // One push-to-talk session at a time: a tap in the session's own room brings its screen back,
    // and a tap elsewhere asks the user to end it first. The empty test keeps an unjoined room
    // from matching an empty strRoomPTT.
    if (ptt.hasSession) {
        if (!room.empty() && ptt.strRoomPTT == room)
            host_->showPushToTalk();
        else
            pttAlert("please exit push to talk before make new call");
        return;
    }
    // Not joined yet: nothing to invite into and no room to call.
    if (mChatRoom_.empty()) return;
    host_->inviteUser(mChatRoom_, "pushtt@ptt", "");
    host_->makePushToTalkCall(room, server);
}

// Both bars sit at barTop, so the push-to-talk bar is hidden to keep the two from overlapping.
void ChatRoomController::showConnectingView() {
    const ui::Rect f = connecting_->frame();
    connecting_->setFrame(ui::Rect(f.x(), barTop(), f.width(), f.height()));
    connecting_->setHidden(false);
    pttBar_->setHidden(true);
}

void ChatRoomController::hideConnectingView() {
    const ui::Rect f = connecting_->frame();
    connecting_->setFrame(ui::Rect(f.x(), -50, f.width(), f.height()));
    connecting_->setHidden(true);
}

// Opens the panel for a room or a person. The room lists are requested only for a joined room,
// since the request needs its name.
void ChatRoomController::chatSetting() {
    if (!panel_) return;
    const bool group = isGroupChat();
    if (group && host_ && !mChatRoom_.empty()) host_->requestRoomLists(mChatRoom_);
    // Undoes the hiding done by doneSetting and leaveGroup; the same panel object is used for each
    // opening.
    panel_->view()->setHidden(false);
    panel_->setGroupChat(group);
    if (auto* nav = screen_.navigationController())
        nav->pushViewController(panel_, true);
    else
        screen_.presentViewController(panel_, true);
    panel_->setRemoteParty(screen_.remoteParty());
    if (group)
        panel_->setMChatRoom(mChatRoom_);
    else
        panel_->setGroupChat(false);
    // Comes last so that the participants are drawn from the party, room and mode just set.
    panel_->disPlayParticipant();
}

// The type is set before the panel opens, so that the drawing at the end of chatSetting already
// sees it. doneSetting puts it back to 0.
void ChatRoomController::chooseCallParticipant(int type) {
    if (!panel_) return;
    panel_->setMSettingType(type);
    chatSetting();
}

bool ChatRoomController::isSettingViewShow() const {
    return panel_ && panel_->isViewLoaded() && panel_->view()->window();
}

void ChatRoomController::refeshGroupInfo() {
    if (panel_) panel_->disPlayParticipant();
}

void ChatRoomController::doneSetting() {
    panel_->view()->setHidden(true);
    panel_->setMSettingType(0);
    if (auto* nav = screen_.navigationController()) {
        // Popped only while the panel is on top; otherwise the pop would remove some other screen.
        if (nav->topViewController() == panel_.get()) nav->popViewController(true);
        nav->setNavigationBarHidden(false);
    } else if (screen_.presentedViewController()) {
        screen_.dismissViewController(true);
    }
}

// Closes the screen, then leaves the room. It refuses while the user's push-to-talk session is in
// this room, and then nothing is changed.
void ChatRoomController::leaveGroup() {
    if (host_) {
        const PushToTalkState ptt = host_->pushToTalk();
        // The empty test matters: find with an empty string returns 0, which would count as a
        // match for any party.
        if (ptt.hasSession && !ptt.strRoomPTT.empty() &&
            screen_.remoteParty().find(ptt.strRoomPTT) != std::string::npos) {
            pttAlert("please exit push to talk before leaving the room");
            return;
        }
    }
    // Popping lets the window drop the screen: keep it (and this) until the end.
    auto keep = screen_.shared_from_this();
    // Copied before the screen is popped, so that the steps below work on the room as it was when
    // the user asked to leave.
    const std::string party = screen_.remoteParty();
    const std::string room = mChatRoom_;
    panel_->view()->setHidden(true);
    if (auto* nav = screen_.navigationController()) {
        nav->setNavigationBarHidden(false);
        nav->popToRootViewController(true);
    } else if (screen_.presentedViewController()) {
        screen_.dismissViewController(true);
    }
    // A one-to-one chat is done once its screen is closed; there is no room to leave.
    if (!isRoomParty(party) || !host_) return;
    if (!room.empty()) host_->leaveRoom(room);
    // The room the screen is bound to, joined or not: the list erases this room's history, no other.
    host_->postLeaveGroupChat(messaging::XMPPService::getUserFromUri(room.empty() ? party : room));
}

ui::View* ChatRoomController::ownerView() {
    return screen_.isViewLoaded() ? screen_.view() : nullptr;
}

// Ignores other rooms and a repeated report of the room already adopted.
void ChatRoomController::roomDidJoin(const std::string& roomJid) {
    if (roomJid != screen_.remoteParty() || roomJid == mChatRoom_) return;
    mChatRoom_ = roomJid;
    // A panel not on screen needs no update, because chatSetting hands it the room at the next
    // opening.
    if (panel_ && isSettingViewShow()) panel_->setMChatRoom(roomJid);
    if (screen_.isViewLoaded()) screen_.showMenuBarAction();
}

void ChatRoomController::roomSubjectChanged(const std::string& roomJid) {
    if (roomJid != screen_.remoteParty()) return;
    screen_.refreshTitle();
    // A panel with no room set yet has no participants of this room to redraw.
    if (panel_ && !panel_->mChatRoom().empty()) panel_->disPlayParticipant();
}

// An empty roomJid is taken as concerning the bound room too. Only the bar's visibility changes
// here; its title and place are left to showPTTTitle.
void ChatRoomController::pttPresence(const std::string& roomJid) {
    if (!roomJid.empty() && roomJid != screen_.remoteParty()) return;
    if (!pttBar_) return;
    pttBar_->setHidden(!(host_ && host_->roomPTTFlag(screen_.remoteParty())));
}

void ChatRoomController::groupChatDisconnect(const std::string& state) {
    // connecting_ is made after pttBar_, so this check covers both bars that showConnectingView
    // touches.
    if (!connecting_) return;
    // The chat service carries rooms only: a one-to-one chat goes over SIP whatever its state.
    if (state == "connected" || !isGroupChat())
        hideConnectingView();
    else
        showConnectingView();
}

} // namespace zavrel::screens::chat
