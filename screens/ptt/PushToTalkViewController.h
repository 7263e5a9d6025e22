// The screen of a push-to-talk session: the hold-to-talk button, the members' grid, the status
// line, the talk time and the level bar. It turns the call's events and the floor reports of its
// room into what the user sees, and opens the microphone only while the floor server names the user
// as speaker. One instance for the application, shown in a window of its own over the main one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/LevelGauge.h"
#include "platform/ui/ShapeView.h"
#include "screens/call/CallViewController.h"
#include "screens/ptt/PTT_Room.h"

namespace ui {
class Window;
class LongPressGestureRecognizer;
} // namespace ui

namespace zavrel::foundation {
class Timer;
}

namespace zavrel::ptt {

// The chat screen's side: the title of its push-to-talk bar and its record mode.
class PushToTalk : public virtual ui::Object {
public:
    virtual ~PushToTalk() = default;
    virtual void setTextforTip(const std::string&) {}
    // YES: no push-to-talk call runs (the hold-to-record button comes back).
    virtual void setRecordMode(bool) {}
};

// Posted with the screen as object each time the member list is refilled from the room.
inline constexpr const char* kLISTPTT = "LISTPTT";
// Posted by the chat screen after the user quits a group room; object: XMPPText with the room's user part.
inline constexpr const char* kLeaveGroupChat = "kLeaveGroupChat";

class PushToTalkViewController : public call::CallViewController,
                                 public PTT_Room_Delegte,
                                 public ui::CollectionViewDataSource,
                                 public ui::CollectionViewDelegate,
                                 public ui::AlertViewDelegate {
public:
    // The "in push to talk in other group" alert's OK (the screen is its delegate).
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    static constexpr const char* kInterfaceName = "PushToTalkViewController";

    // The application's one instance, made on first use.
    static std::shared_ptr<PushToTalkViewController> shared();
    // Whether the instance exists and shows, without making it.
    static bool isSharedOnScreen();
    // Drops the instance (tests; the application keeps it to the end).
    static void resetShared();
    // Makes the instance the call entry's push-to-talk gate.
    static void installAsGate();

    PushToTalkViewController();
    ~PushToTalkViewController() override;

    // Set by the call entry, then `show`.
    void setStrRoomPTT(const std::string& room) { strRoomPTT_ = room; }
    const std::string& strRoomPTT() const { return strRoomPTT_; }
    void setStrServer(const std::string& server) { strServer_ = server; }
    const std::string& strServer() const { return strServer_; }
    void setDelegate(PushToTalk* delegate) { delegate_ = delegate; }
    PushToTalk* delegate() const { return delegate_.get(); }
    const std::vector<std::string>& PTTlistJoin() const { return PTTlistJoin_; }

    void show();
    void hide();
    bool isOnScreen() const;
    ui::Window* window() const { return window_.get(); }

    // Actions of the quit and hide buttons.
    void back();
    void audio();
    // Hangs up before the chat screen joins another room's session.
    void endCallwhenREGISTRATION_REPLACED();

    void updateViewAndState();
    void closeSS();
    // Lets go of the held call: no session, the chat screen back to recording, the user out of the
    // conference.
    void releaseSession();
    void restorePushButton();
    void startTimer();
    void stopTimer();

    // Views, for tests and the chat screen.
    PTT_Room* ptt_room() const { return ptt_room_.get(); }
    ui::Button& tor() const { return *tor_; }
    ui::Label& userIsTalking() const { return *userIsTalking_; }
    ui::Label& timeLB() const { return *timeLB_; }
    ui::Label& number() const { return *number_; }
    ui::Label& admin() const { return *admin_; }
    ui::Button& audioButton() const { return *audio_; }
    ui::Button& backbnt() const { return *backbnt_; }
    ui::CollectionView& uiCollectionView() const { return *uiCollectionView_; }
    ui::LevelGauge& customRangeBar() const { return *customRangeBar_; }
    ui::ShapeView& arcLayer() const { return *arcLayer_; }
    bool isLongTouch() const { return isLongTouch_; }
    bool isCloseTimerRunning() const;
    // The talk indicators: ring (1.0 s), level bar (0.1 s), elapsed time (0.5 s); null when stopped.
    foundation::Timer* startTimeTimer() const { return startTime_.get(); }
    foundation::Timer* barvalueTimer() const { return barvalue_.get(); }
    foundation::Timer* repeatTimer() const { return repeatTimer_.get(); }
    // Clock of the elapsed time and source of the level bar's random values (tests fix them).
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    void setRandom(std::function<unsigned()> random) { random_ = std::move(random); }

    // The hold-to-talk gesture's steps (the recogniser calls them; so may tests).
    void holdBegan();
    void holdEnded();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Escape leaves the screen as its buttons do: Hide in the call, the quit button while joining.
    bool escapeKeyPressed() override;

    // PTT_Room_Delegte
    void onParticipantJoin(PTT_Room& room, const std::string& participant) override;
    void onParticipantLeave(PTT_Room& room, const std::string& participant) override;
    void onParticipantsChanged(PTT_Room& room) override;
    void onIAmAdmin(PTT_Room& room, bool justCreated) override;
    void onAdminChanged(PTT_Room& room) override;
    void onSpeakerChanged(PTT_Room& room) override;
    void onStatusChanged(PTT_Room& room) override;
    void onSpeakerOffline(PTT_Room& room) override;

    // The member grid.
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    ui::CollectionViewCellPtr cellForItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    void didDeselectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;

    void onInviteEvent(int type, long sessionId);
    void exitptt(const std::string& room);

private:
    void registerObservers();
    void setTip(const std::string& text);
    void setCount();
    void refillList();
    void participantsChanged();
    void mute(bool mute);
    void drawRing();
    void stopCloseTimer();
    std::string displayName(const std::string& identity) const;

    std::unique_ptr<PTT_Room> ptt_room_;
    std::vector<std::string> PTTlistJoin_;
    std::string strRoomPTT_, strServer_;
    ui::Weak<PushToTalk> delegate_;
    bool isLongTouch_ = false;
    std::shared_ptr<foundation::Timer> startTime_, barvalue_, repeatTimer_, closeTimer_;
    double talkStart_ = 0;
    int routeListener_ = 0;
    std::function<double()> clock_;
    std::function<unsigned()> random_;

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::Button> tor_, audio_, backbnt_;
    std::shared_ptr<ui::LongPressGestureRecognizer> gesture_;
    std::shared_ptr<ui::Label> userIsTalking_, timeLB_, number_, numberCaption_, admin_;
    std::shared_ptr<ui::CollectionView> uiCollectionView_;
    std::shared_ptr<ui::LevelGauge> customRangeBar_;
    std::shared_ptr<ui::ShapeView> arcLayer_;
};

} // namespace zavrel::ptt
