// A scripted call and a fake engine for the call screens: the call's state, figures and answers are
// set by the test, and the host records what the pages asked for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "screens/call/CallHost.h"

namespace calltest {

using namespace zavrel::call;

// A call whose answers are plain fields: the test writes them and the pages read them through the
// ActiveCall interface. What the pages ask for is counted or recorded but mostly has no further
// effect, so a test moves the call on by changing the fields and posting an event.
struct FakeCall : ActiveCall {
    long id = 1;
    int state = kCallIncoming;
    int mediaType = kMediaAudio;
    // connected is independent of state, so a test that connects or ends a call has to change
    // both.
    bool outgoing = false, connected = false, manager = true, localHeld = false, remoteHeld = false;
    int code = 0;
    std::string phrase;
    std::string localUri = "sip:01001@127.0.0.1", remoteUri = "sip:01002@127.0.0.1";
    // An empty optional means that there is no such value, which differs from an empty string.
    // Setting meetingId is what turns the call into a meeting for the pages.
    std::optional<std::string> displayName = std::string("Alice"), meetingId, agent;
    std::string conf = "call-1@127.0.0.1";
    bool muted = false, speaker = false;
    // Keyed by media and statistic name; only the figures a test cares about need an entry.
    std::map<std::pair<int, std::string>, int32_t> stats;

    // What the page asked of the call.
    int accepts = 0, hangUps = 0, holds = 0, cameraToggles = 0;
    std::vector<int> dtmf;
    std::vector<std::pair<bool, bool>> protocols;
    std::vector<int> updates;
    // The call shares ownership of the views it was given, so they live at least as long as the
    // call or until others replace them.
    std::shared_ptr<ui::VideoView> remoteDisplay;
    std::shared_ptr<ui::View> localDisplay;
    // Tells a display that was set again from one set once, which the pointer alone cannot show
    // when the view is the same.
    int localDisplaySets = 0;
    int orientation = 0;

    long getId() const override { return id; }
    int getState() const override { return state; }
    int getMediaType() const override { return mediaType; }
    int lastResponseCode() const override { return code; }
    std::string lastSipPhrase() const override { return phrase; }
    std::string localPartyUri() const override { return localUri; }
    std::string remotePartyUri() const override { return remoteUri; }
    std::optional<std::string> historyDisplayName() const override { return displayName; }
    std::optional<std::string> sessionMeetingId() const override { return meetingId; }
    std::string confId() const override { return conf; }
    bool isMuted() const override { return muted; }
    bool setMute(bool m) override {
        muted = m;
        return true;
    }
    bool isSpeakerEnabled() const override { return speaker; }
    void setSpeakerEnabled(bool on) override { speaker = on; }
    // Only counts the request: the call is not connected by it, just as hangUpCall() does not end
    // it. The test sets the state and posts the event itself.
    bool acceptCall() override { return ++accepts, true; }
    bool hangUpCall() override { return ++hangUps, true; }
    // Flips the local hold at once, without an event. Two calls return to the starting state while
    // holds reads 2.
    bool toggleHoldResume() override {
        localHeld = !localHeld;
        return ++holds, true;
    }
    bool sendDTMF(int d) override { return dtmf.push_back(d), true; }
    bool setMediaProtocol(bool v, bool a) override { return protocols.emplace_back(v, a), true; }
    // Records the requested media but leaves mediaType alone, so a test can look at the page
    // before the change is granted.
    bool updateSession(int m) override { return updates.push_back(m), true; }
    bool toggleCamera() override { return ++cameraToggles, true; }
    bool setOrientation(int o) override { return orientation = o, true; }
    bool setRemoteVideoDisplay(std::shared_ptr<ui::VideoView> v) override { return remoteDisplay = v, true; }
    bool setLocalVideoDisplay(std::shared_ptr<ui::View> v) override {
        ++localDisplaySets;
        localDisplay = v;
        return true;
    }
    bool hasSession() const override { return true; }
    bool isConnected() const override { return connected; }
    bool hasMediaManager() const override { return manager; }
    bool isOutgoing() const override { return outgoing; }
    bool isLocalHeld() const override { return localHeld; }
    bool isRemoteHeld() const override { return remoteHeld; }
    std::optional<std::string> remoteUserAgent() const override { return agent; }
    // A figure that was not set reads as 0, not as an error. The key is looked up by its text, not
    // by its pointer.
    int32_t statistic(int media, const char* key) const override {
        auto it = stats.find({media, key});
        return it == stats.end() ? 0 : it->second;
    }
};

// Takes the place of the engine and the application for the call pages. Calls are found in the
// map, sounds and messages are only noted, and the answers come from fields the test sets
// beforehand. The group and meeting requests may come from worker threads and so have their own
// mutexes; the other fields have no lock.
struct FakeHost : CallHost {
    std::map<long, std::shared_ptr<FakeCall>> calls;
    std::shared_ptr<FakeCall> nextCall; // what makeCall hands out
    std::vector<std::string> placed;
    bool ringing = false, ringBack = false, speaker = false, headset = false, idleDisabled = false;
    int ringStarts = 0, ringBackStarts = 0;
    std::vector<int> keyTones;
    int inConference = 0;
    unsigned unseen = 0;
    std::map<long long, std::string> unseenMessages;
    std::vector<std::pair<std::string, std::string>> chatTexts;
    std::vector<std::string> noticeBodies;
    std::optional<std::string> noticeReply;
    std::vector<std::string> phoneCalls, alerts;
    std::shared_ptr<ui::View> preview;
    int mainWindowShown = 0;

    std::shared_ptr<ActiveCall> callWithId(long id) override {
        auto it = calls.find(id);
        return it == calls.end() ? nullptr : it->second;
    }
    // Notes the party first, so refused calls are recorded too, and returns null when no call was
    // prepared. Otherwise the prepared call becomes an outgoing one in progress with the requested
    // media, and is entered in the map so that callWithId() finds it.
    std::shared_ptr<ActiveCall> makeCall(const std::string& party, int mediaType, bool) override {
        placed.push_back(party);
        if (!nextCall) return nullptr;
        // Moving leaves nextCall null, so each prepared call is handed out once and the following
        // attempt fails unless the test sets another.
        auto c = std::move(nextCall);
        c->mediaType = mediaType;
        c->outgoing = true;
        c->state = kCallInProgress;
        calls[c->id] = c;
        return c;
    }
    // Looks only at whether the map has entries. A terminated call still counts until the test
    // removes it.
    bool hasActiveCall() override { return !calls.empty(); }
    bool setSpeakerEnabled(bool on) override { return speaker = on, true; }
    bool isSpeakerEnabled() override { return speaker; }
    void setSpeakerToDefault(bool on) override { speaker = on; }
    bool hasHeadset() override { return headset; }
    // The flag tells whether the tone plays now, the counter how often it was started: play, stop,
    // play leaves ringing true and ringStarts at 2.
    void playRingTone() override { ringing = true, ++ringStarts; }
    void stopRingTone() override { ringing = false; }
    void playRingBackTone() override { ringBack = true, ++ringBackStarts; }
    void stopRingBackTone() override { ringBack = false; }
    void playDtmf(int d) override { keyTones.push_back(d); }
    std::map<int, std::function<void(int)>> routeListeners;
    int nextListener = 1;
    // Ids run 1, 2, 3 and are not reused after a removal, so an old id cannot remove a newer
    // listener.
    int addAudioRouteListener(std::function<void(int)> l) override {
        routeListeners[nextListener] = std::move(l);
        return nextListener++;
    }
    void removeAudioRouteListener(int id) override { routeListeners.erase(id); }
    void routeChanged(int reason) {
        // Calls go through a copy, because a listener may add or remove listeners, itself
        // included, and that would upset a loop over the map. A listener removed during the round
        // is still called in that round.
        auto copy = routeListeners;
        for (auto& [id, l] : copy)
            l(reason);
    }
    // Sets a flag rather than counting, so a single leaveConference() clears it however often it
    // was entered.
    void enterConference() override { inConference = 1; }
    void leaveConference() override { inConference = 0; }
    unsigned unseenMessageCount(const std::string&) override { return unseen; }
    // A null result means that the event has no unseen message; an entry with an empty party is
    // still returned as a value.
    std::optional<std::string> unseenMessagePartyOfHistoryEvent(long long id) override {
        auto it = unseenMessages.find(id);
        return it == unseenMessages.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void setIdleTimerDisabled(bool d) override { idleDisabled = d; }
    std::string configString(const std::string&) override { return {}; }
    void showMainWindow() override { ++mainWindowShown; }
    bool sendChatText(const std::string& peer, const std::string& text) override {
        return chatTexts.emplace_back(peer, text), true;
    }
    void postOfflineNotice(const std::string& body,
                           std::function<void(std::optional<std::string>)> done) override {
        noticeBodies.push_back(body);
        // The callback runs before this function returns, on the caller's thread, so tests need no
        // waiting. An unset noticeReply is passed on as no reply.
        done(noticeReply);
    }
    void normalPhoneCall(const std::string& party) override { phoneCalls.push_back(party); }
    void setCameraPreview(std::shared_ptr<ui::View> v) override { preview = v; }
    void alert(const std::string& m) override { alerts.push_back(m); }
    // Group requests: (meeting?, id) asked, and the record answered.
    std::vector<std::pair<bool, std::string>> groupRequests;
    std::optional<std::vector<std::string>> groupRecord;
    std::vector<std::pair<std::string, std::string>> invitations; // body, party
    std::mutex groupMutex;
    std::condition_variable groupGate;
    bool groupSilent = false;
    // Notes the request, waits while the server is silent, then returns whatever record is set at
    // that moment. The wait gives up the mutex, so speak() can get in. The cancel object is
    // ignored: a silent request ends only through speak(), so a test that calls silence() must
    // also call speak() or the asking thread stays blocked.
    std::optional<std::vector<std::string>>
    requestWhiteboardGroup(bool meeting, const std::string& id,
                           const std::shared_ptr<zavrel::engine::NgnRequestCancel>&) override {
        std::unique_lock lock(groupMutex);
        groupRequests.emplace_back(meeting, id); // one request at a time in the tests
        // Raised before the wait, so started at 1 with answered at 0 tells a test that a request
        // is hanging.
        ++groupRequestsStarted;
        // A silent server: the answer waits until the test lets it go.
        groupGate.wait(lock, [this] { return !groupSilent; });
        ++groupRequestsAnswered;
        return groupRecord;
    }
    // While silent, group requests wait for speak().
    void silence() {
        std::lock_guard lock(groupMutex);
        groupSilent = true;
    }
    // The flag changes under the mutex so that a request between testing it and falling asleep
    // cannot miss the wake-up. The lock is released before the notification, and all waiting
    // requests are let go.
    void speak() {
        {
            std::lock_guard lock(groupMutex);
            groupSilent = false;
        }
        groupGate.notify_all();
    }
    // Atomic, so that tests can poll them from the main thread without taking groupMutex.
    std::atomic<int> groupRequestsStarted{0}, groupRequestsAnswered{0};
    void sendWhiteboardCommandMessage(const std::string& text, const std::string& party) override {
        invitations.emplace_back(text, party);
    }
    // Meeting invitations, asked off the main thread: "kind:who@meeting" as sent, and the code answered.
    std::atomic<int> inviteCode{0};
    // Returns a copy made under the lock, so the test can go through it while a worker adds
    // further requests.
    std::vector<std::string> meetingRequestsSent() {
        std::lock_guard lock(meetingMutex);
        return meetingRequests;
    }
    // Joins the ids with commas into one entry: 01002 and 01003 for meeting 55 give
    // "many:01002,01003@55", and an empty list gives "many:@55".
    int inviteParticipants(const std::vector<std::string>& ids, const std::string& meeting) override {
        std::string joined;
        for (const auto& id : ids)
            joined += (joined.empty() ? "" : ",") + id;
        return record("many:" + joined + "@" + meeting);
    }
    int inviteParticipant(const std::string& id, const std::string& meeting) override {
        return record("one:" + id + "@" + meeting);
    }
    int invitePSTNPhone(const std::string& phone, const std::string& meeting) override {
        return record("phone:" + phone + "@" + meeting);
    }
    // Gives the same code each time and leaves the dictionary as it was, so pages get no meeting
    // details from this host.
    int getMeetingInfo(const std::string&, zavrel::foundation::Dictionary&) override { return 3; }
    std::string ownServiceId() override { return "01001"; }
    std::map<std::string, std::string> avatars; // number -> picture file
    // An empty string means that the user has no picture.
    std::string peerAvatarFile(const std::string& user) override {
        auto it = avatars.find(user);
        return it == avatars.end() ? std::string() : it->second;
    }
    std::vector<std::string> endedMeetings;
    void meetingEnded(const std::string& meeting) override { endedMeetings.push_back(meeting); }

private:
    // Shared by the three kinds of invitation. The request is stored before the answer is read, so
    // refused invitations are listed too, and one inviteCode serves all three.
    int record(std::string request) {
        std::lock_guard lock(meetingMutex);
        meetingRequests.push_back(std::move(request));
        return inviteCode;
    }
    std::mutex meetingMutex; // guards meetingRequests: the pages ask from a worker thread
    std::vector<std::string> meetingRequests;
};

} // namespace calltest
