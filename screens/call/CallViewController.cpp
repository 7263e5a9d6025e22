#include "screens/call/CallViewController.h"

#include "messaging/XMPPService.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "screens/call/ConferencePageViewManager.h"

namespace zavrel::call {

namespace {
std::shared_ptr<PushToTalkGate>& sharedGate() {
    static std::shared_ptr<PushToTalkGate> gate;
    return gate;
}
} // namespace

PushToTalkGate* PushToTalkGate::shared() {
    return sharedGate().get();
}
void PushToTalkGate::setShared(std::shared_ptr<PushToTalkGate> gate) {
    sharedGate() = std::move(gate);
}

void CallViewController::setAvSession(std::shared_ptr<ActiveCall> call) {
    if (call == avSession_) return;
    avSession_ = std::move(call);
}

bool CallViewController::CheckExitPtt() {
    auto* gate = PushToTalkGate::shared();
    if (!gate || !gate->hasSession()) return false;
    auto alert = ui::AlertView::create(ui::localized("You are in push to talk in other group"),
                                       ui::localized("please exit this session"), gate->busyAlertDelegate(),
                                       ui::localized("OK"));
    alert->setTag(kBusyAlertTag);
    alert->show();
    return true;
}

bool CallViewController::makeCall(const std::string& party, int mediaType) {
    if (CheckExitPtt()) return false;
    if (party.empty()) return false;
    auto* host = CallHost::shared();
    if (!host) return false;
    auto call = host->makeCall(party, mediaType, false);
    if (!call) return false;
    if (auto page = ConferencePageViewManager::conferencePageView(call)) page->show();
    return true;
}

bool CallViewController::makeAudioCallWithRemoteParty(const std::string& party) {
    return makeCall(party, kMediaAudio);
}

bool CallViewController::makeAudioVideoCallWithRemoteParty(const std::string& party) {
    return makeCall(party, kMediaAudio | kMediaVideo);
}

bool CallViewController::makeAudioCallWithRemotePartyPTT(const std::string& room, const std::string& server) {
    if (room.empty()) return false;
    auto* host = CallHost::shared();
    if (!host) return false;
    const std::string user =
        messaging::XMPPService::getUserFromUri(messaging::XMPPService::makeValidMUCUri(room));
    // Another room's call still held would run on with no screen: hang it up first.
    auto* gate = PushToTalkGate::shared();
    if (gate && gate->hasSession()) gate->endSession();
    auto call = host->makeCall("sip:" + user + "@" + server + "#ptt_!!!", kMediaAudio, true);
    if (!call) return false;
    // The microphone is shut from the first packet: only the floor opens it, and the screen that mutes
    // on "In Call" hears of the answer after the media has started.
    call->setMute(true);
    if (gate) gate->takeSession(user, server, call);
    return true;
}

bool CallViewController::presentSession(const std::shared_ptr<ActiveCall>& call) {
    if (!call) return false;
    auto page = ConferencePageViewManager::conferencePageView(call);
    if (!page) return false;
    page->show();
    return true;
}

bool CallViewController::receiveIncomingCall(const std::shared_ptr<ActiveCall>& call) {
    // An alert or a sheet left open would hide the call: the caller would ring on behind it unseen. As
    // on the phone, the arriving call is what shows; the questions end as their cancel ends them.
    if (call) ui::cancelShownAlertsAndSheets();
    return presentSession(call);
}

bool CallViewController::displayCall(const std::shared_ptr<ActiveCall>& call) {
    return presentSession(call);
}

} // namespace zavrel::call
