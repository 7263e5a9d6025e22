// The chat with one party: its messages as bubbles, newest at the bottom, older ones by pulling, and
// the footer that sends text, with typing notices both ways, a per-chat draft and schedule mode.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerSheets.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/AttachmentMenu.h"
#include "screens/chat/BubbleActionsHost.h"
#include "screens/chat/BubbleLayout.h"
#include "screens/chat/CallActionsHost.h"
#include "screens/chat/ChatComposer.h"
#include "screens/chat/ChatHost.h"
#include "screens/chat/ChatMediaController.h"
#include "screens/chat/ChatMessageList.h"
#include "screens/chat/EmoticonText.h"
#include "screens/chat/MeasuredTexts.h"
#include "screens/chat/MessageActionsHost.h"
#include "screens/chat/ShareHost.h"

#include "screens/chat/GroupChatHost.h"

namespace zavrel::screens::chat {

class BaloonCell;
class ChatCallController;
class ChatRoomController;

class ChatViewController : public ui::ViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public ui::TextViewDelegate,
                           public ui::GestureRecognizerDelegate {
public:
    static constexpr int kScheduleBarTag = 303;

    explicit ChatViewController(ChatHost& host);
    ~ChatViewController() override;

    // The chat service's room side (before the view loads; none: a chat without rooms).
    void setGroupChatHost(GroupChatHost* host) { groupHost_ = host; }
    // What the invitation bubbles' "Agree", "Rejoin" and "Join" do (none: the buttons do nothing).
    void setBubbleActions(BubbleActionsHost* actions) { actions_ = actions; }
    // Calls to the peer and the contact action (none: they do nothing); inside a call, the way back.
    void setCallActions(CallActionsHost* actions) { callActions_ = actions; }
    // "Return To Call", "More Options" and the calls (made when the view loads).
    ChatCallController* calls() const { return calls_.get(); }
    // Inside a call: set before the view loads.
    void setShownInCall(bool inCall) { shownInCall_ = inCall; }
    // Inside a paged container (a call's page): whether its page is in view. There the screen's own
    // appearance says nothing: the page may be laid out beside the one the user sees.
    void setPageInView(bool inView);
    // What the user sees: the screen between appearing and going, and inside a paged container its
    // page in view.
    bool isOnScreen() const { return isVisible() && pageInView_.value_or(true); }
    // Read by the user: on screen in a window that is not minimised (the desktop's background).
    bool isSeenByUser() const;
    // Told each time the screen comes on screen (true) or leaves it (false).
    void setOnScreenObserver(std::function<void(ChatViewController&, bool)> observer) {
        onScreenObserver_ = std::move(observer);
    }
    // The peer is a contact with a display name.
    bool hasNamedContact();
    // The attachment menu below the footer: built for the kind of chat, switched by the footer's menu
    // button; the media items (photos, video, location, name card) go to the handler.
    void showMenuBarAction();
    void chooseAction();
    void showFootMenuBar(bool show);
    ui::View* attachmentBar() const { return menuBar_.get(); }
    ui::Button* menuButton() const { return menuButton_.get(); }
    const std::vector<AttachmentItem>& attachmentItems() const { return menuItems_; }
    void setMediaItemHandler(std::function<void(AttachmentItem)> handler) {
        mediaItems_ = std::move(handler);
    }
    // Share mode: checked messages go to Facebook, Twitter or mail (none: the bar's items do nothing).
    void setShareHost(ShareHost* host) { shareHost_ = host; }
    void enableShareMode(bool on);
    bool isShareModeAnable() const { return shareMode_; }
    void addCheckOject(int64_t messageId);
    void removeCheckOject(int64_t messageId);
    bool isCheckAtIndex(int64_t messageId) const;
    // The share bar's items: 0 Facebook, 1 Twitter, 2 e-mail.
    void colectionCheck(int target);
    ui::View* shareMenuBar() const { return shareBar_.get(); }
    // What the long-press menu's actions reach (none: the menu offers nothing).
    void setMessageActions(MessageActionsHost* actions) { messageActions_ = actions; }
    // The long-press menu of the row showing the message, and its actions.
    void showMessageMenu(BaloonCell& cell, int64_t messageId);
    void messageAction(const std::string& action, int64_t messageId);
    void reloadGroupTable(const ChatMessage& by);
    void reloadUnGroupTable();
    void deleteMessage(int64_t messageId);
    // Edit / Done beside the settings button, and "Messages" / "Clear All" on the left (made when the
    // view loads): editing deletes rows; "Clear All" only ends editing; in share mode Edit is "Cancel".
    void onBarBtnEditOrDoneClick();
    void onBarBtnMessagesOrClearClick();
    // Escape: puts away the recorder panel, the attachment menu or the emoticon bar, ends editing or
    // share mode, else leaves as "Messages" does.
    bool escapeKeyPressed() override;
    // The composer: a chat opens ready for typing, by whichever road it came. A call's chat page laid
    // out beside the call, out of sight, takes no keys: its page turned into view gives it them.
    ui::View* fieldForTyping() override { return pageInView_.value_or(true) ? textView_.get() : nullptr; }
    ui::BarButtonItem* editBtn() const { return editBtn_.get(); }
    ui::BarButtonItem* barBtnMessagesOrClear() const { return barBtnMessagesOrClear_.get(); }
    // The bars, settings button and panel of a room (made when the view loads).
    ChatRoomController* room() const { return room_.get(); }
    void refreshTitle();
    // A bubble's avatar: the sender's details ("System" has none; "Me" is the user).
    void showUserInfo(const ChatMessage& message, bool own);

    void setRemoteParty(const std::string& party);
    const std::string& remoteParty() const { return list_.remoteParty(); }
    bool isGroupChat() const;
    // The chats list's search hit: the next load starts the page at it.
    void setStrSearch(const std::string& text) { strSearch_ = text; }

    void loadView() override;
    // The view takes the size its container gives it (below a navigation bar, above a tab bar): the
    // footer and the emoticon bar follow its bottom.
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    // In front again: a voice note a call ended asks whether it goes out.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Out of sight by any road (Back, a pushed or presented screen, a tab, a call's window) or a call
    // started: the voice note that plays stops, the one recording ends and the attachment menu goes.
    void screenInterrupted() override;

    // A history notification: 0 added, 1 removed, 2 and 3 updated, 4 and above reset.
    void onHistoryEvent(int type, const ChatMessage* event);
    // A chat-state message: composing or not, the room it came through (empty one to one), its sender.
    void chatStateChanged(bool composing, const std::string& room, const std::string& sender);
    // A time chosen in the schedule picker; the bar's tap leaves schedule mode.
    void dateWasSelected(double seconds);
    void showScheduleSMS();
    // The date and time picker of schedule mode (preselected: the chosen time while ahead, else four
    // minutes from now), and the sheet that says the chosen time has passed.
    void showSchedule();
    void showAlerScheduleTime();
    // The recorder panel (More Options' "Record Audio").
    void RecordAudio() { media_->RecordAudio(menuShown_); }
    bool TrackCurrentTime();
    ui::ActionSheetDatePicker* schedulePicker() const { return scheduleSheet_.get(); }
    // The emoticon bar below the footer: shown or hidden; the attachment menu's Emotion item toggles it.
    void showFootEmotionBar(bool show);
    void showEmotiionBar();
    // The conversation's tap: the text, the attachment menu and the emoticon bar put away.
    void dismissKeyboard();
    // The newest message (or the search hit) into view.
    void scrollToBottom();

    const ChatMessageList& list() const { return list_; }
    ui::TableView* tableView() const { return tableView_.get(); }
    ui::TextView* textView() const { return textView_.get(); }
    ui::Button* buttonSend() const { return buttonSend_.get(); }
    ui::Label* typingLabel() const { return typingLabel_.get(); }
    ui::Button* scheduleBar() const { return scheduleBar_.get(); }
    ui::View* emoticonBar() const { return emoticonBar_.get(); }
    ui::View* footer() const { return footer_.get(); }
    const EmoticonTable& emoticons() const { return emoticons_; }
    ui::RefreshControl* refreshHeader() const { return refresh_.get(); }
    // How many bubble texts the screen measured (each once while it shows).
    size_t textsMeasured() const { return measured_.measured(); }
    bool scheduleMode() const { return scheduleMode_; }
    // The send button records voice notes (no text, no call around the chat, no push-to-talk session),
    // else sends.
    bool isRecordMode() const { return recordMode_; }
    void setRecordMode();
    // Photos and the other media of this chat.
    ChatMediaController& media() { return *media_; }
    // A message's row drawn again from the stored message (a transfer ended or was retried).
    void refreshShow(int64_t id);

    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;
    void textViewDidChange(ui::TextView&) override;
    bool shouldChangeTextInRange(ui::TextView&, ui::Range, const std::string&) override;
    void textViewDidEndEditing(ui::TextView&) override;
    void textViewDidBeginEditing(ui::TextView&) override;
    // The conversation's tap recognises beside the table's own (a row's selection) and the bubbles'.
    bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&,
                                                        ui::GestureRecognizer&) override {
        return true;
    }

private:
    BubbleLayout layoutFor(size_t row);
    // A message too long for its bubble, shown whole.
    void showWholeText(int64_t id);
    // The width a row's bubble is laid out in.
    double rowWidth() const;
    // The emoticon rendering of a row's text, when it holds a code.
    std::optional<EmoticonTextLayout> emoticonsFor(size_t row);
    void loadListEmotions();
    void iconSelected(size_t index);
    void layoutFooter();
    // The footer grows with the text and shrinks back (after a change, an emoticon, a send).
    void resizeTextView();
    void refreshDataAndReload();
    void send();
    void sendState(const std::optional<std::string>& state);
    std::string draftKey();
    std::string scheduleStoreKey();
    void setScheduleBar(bool on, const std::string& title);
    std::string title();
    // The row's picture: the user's own for an own message, else the sender's (a room) or the peer's.
    ui::Image avatarFor(const ChatMessage& message, bool left);
    std::map<std::string, ui::Image> avatars_; // read once per file while the screen shows
    MeasuredTexts measured_;                   // each bubble text once while the screen shows

    ChatHost& host_;
    ChatMessageList list_;
    std::string strSearch_;
    std::vector<bool> showDates_;
    TypingNotices notices_;
    TypingLabel typing_;
    std::shared_ptr<foundation::Timer> typingTimer_;
    bool scheduleMode_ = false;
    bool recordMode_ = false;
    std::optional<double> selectedDate_;
    std::shared_ptr<ui::ActionSheetDatePicker> scheduleSheet_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> footer_;
    ui::Size lastLaidOut_; // the view's size the footer was last placed for
    std::shared_ptr<ui::TextView> textView_;
    std::shared_ptr<ui::Button> buttonSend_;
    std::shared_ptr<ui::Label> typingLabel_;
    std::shared_ptr<ui::Button> scheduleBar_;
    std::shared_ptr<ui::RefreshControl> refresh_;
    EmoticonTable emoticons_;
    std::shared_ptr<ui::View> emoticonBar_;
    std::unique_ptr<ChatMediaController> media_;
    GroupChatHost* groupHost_ = nullptr;
    BubbleActionsHost* actions_ = nullptr;
    MessageActionsHost* messageActions_ = nullptr;
    CallActionsHost* callActions_ = nullptr;
    bool shownInCall_ = false;
    std::optional<bool> pageInView_;
    std::function<void(ChatViewController&, bool)> onScreenObserver_;
    bool toldOnScreen_ = false;
    void tellOnScreen();
    // While a user sees the screen: the rows in sight are seen (answered "displayed"), the party's other
    // messages read, their receipts owed until a row of theirs comes into sight.
    void readConversation();
    // Back from the background, or from under another window: the same.
    void readOnReturn();
    // The row at that index of the page is in sight: seen, and answered "displayed" once.
    void seeRow(size_t row);
    void seeRowsInSight();
    // While the list is being placed (reloaded, then moved to its bottom): the rows drawn meanwhile are
    // not in sight.
    bool placing_ = false;
    ShareHost* shareHost_ = nullptr;
    bool shareMode_ = false;
    std::vector<int64_t> checkArray_;
    std::shared_ptr<ui::View> shareBar_;
    std::shared_ptr<ui::Button> menuButton_;
    std::shared_ptr<ui::View> menuBar_;
    std::vector<AttachmentItem> menuItems_;
    bool menuShown_ = false;
    std::function<void(AttachmentItem)> mediaItems_;
    void attachmentItemChosen(AttachmentItem item);
    void installEditButtons();
    std::shared_ptr<ui::BarButtonItem> editBtn_, barBtnMessagesOrClear_;
    std::unique_ptr<ChatCallController> calls_;
    std::unique_ptr<ChatRoomController> room_;
};

} // namespace zavrel::screens::chat
