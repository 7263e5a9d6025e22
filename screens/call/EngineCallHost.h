// The call host over the engine: calls are the engine's NgnAVSession, sounds its sound service,
// presence its presence service, the unseen count its history; the notice's web request runs off the
// main thread and answers on it.
#pragma once

#include <memory>

#include "screens/call/CallHost.h"

namespace zavrel::engine {
class NgnAVSession;
}

namespace zavrel::call {

// One engine call as the call pages see it.
std::shared_ptr<ActiveCall> activeCallOf(std::shared_ptr<engine::NgnAVSession> session);

class EngineCallHost : public CallHost {
public:
    // `showMainWindow` makes the application's main window key again; `inhibitScreenSaver` keeps the
    // desktop's screen saver off while a call is on screen.
    explicit EngineCallHost(std::function<void()> showMainWindow = {},
                            std::function<void(bool)> inhibitScreenSaver = {});

    std::shared_ptr<ActiveCall> callWithId(long id) override;
    std::shared_ptr<ActiveCall> makeCall(const std::string& party, int mediaType, bool noHistory) override;
    bool hasActiveCall() override;
    bool setSpeakerEnabled(bool on) override;
    bool isSpeakerEnabled() override;
    void setSpeakerToDefault(bool on) override;
    bool hasHeadset() override;
    void playRingTone() override;
    void stopRingTone() override;
    void playRingBackTone() override;
    void stopRingBackTone() override;
    void playDtmf(int digit) override;
    int addAudioRouteListener(std::function<void(int reason)> listener) override;
    void removeAudioRouteListener(int id) override;
    void enterConference() override;
    void leaveConference() override;
    unsigned unseenMessageCount(const std::string& remoteUser) override;
    std::optional<std::string> unseenMessagePartyOfHistoryEvent(long long eventId) override;
    void setIdleTimerDisabled(bool disabled) override;
    std::string configString(const std::string& key) override;
    void showMainWindow() override;
    bool sendChatText(const std::string& peerUri, const std::string& text) override;
    void postOfflineNotice(const std::string& formBody,
                           std::function<void(std::optional<std::string>)> done) override;
    void normalPhoneCall(const std::string& party) override;
    void setCameraPreview(std::shared_ptr<ui::View> view) override;
    void alert(const std::string& message) override;
    std::optional<std::vector<std::string>>
    requestWhiteboardGroup(bool meeting, const std::string& id,
                           const std::shared_ptr<engine::NgnRequestCancel>& cancel) override;
    void sendWhiteboardCommandMessage(const std::string& text, const std::string& remoteParty) override;
    int inviteParticipants(const std::vector<std::string>& ids, const std::string& meetingId) override;
    int inviteParticipant(const std::string& id, const std::string& meetingId) override;
    int invitePSTNPhone(const std::string& phone, const std::string& meetingId) override;
    int getMeetingInfo(const std::string& meetingId, foundation::Dictionary& reply) override;
    std::string ownServiceId() override;
    void meetingEnded(const std::string& meetingId) override;
    std::string peerAvatarFile(const std::string& user) override;

private:
    std::function<void()> showMainWindow_;
    std::function<void(bool)> inhibitScreenSaver_;
    std::shared_ptr<ui::View> previewHost_;
    std::shared_ptr<ui::View> preview_;
};

} // namespace zavrel::call
