// The engine's view of one call's INVITE dialog: its state, media, hold flags and the history record
// that the state changes keep, and the call's media session manager.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/services/NgnDeviceInfo.h"
#include "engine/services/NgnHistoryEvent.h" // NgnMediaType
#include "engine/sip/NgnSipSession.h"

class MediaSessionMgr;
class InviteSession;

namespace zavrel::engine {

// 0 is the state of a session just built.
enum NgnInviteState : int {
    INVITE_STATE_NONE = 0,
    INVITE_STATE_INCOMING = 1,
    INVITE_STATE_INPROGRESS = 2,
    INVITE_STATE_REMOTE_RINGING = 3,
    INVITE_STATE_EARLY_MEDIA = 4,
    INVITE_STATE_INCALL = 5,
    INVITE_STATE_TERMINATING = 6,
    INVITE_STATE_TERMINATED = 7,
};

class NgnInviteSession : public NgnSipSession {
public:
    ~NgnInviteSession() override;

    int getMediaType() const { return mMediaType; }
    virtual void setMediaType(int mediaType) { mMediaType = mediaType; }
    int getState() const { return mState; }
    // Keeps the history record in step (see the state table of the call): the record is stored once, at
    // the first of terminating and terminated.
    virtual void setState(int state);
    // Neither just built nor ending.
    bool isActive() const;
    bool isLocalHeld() const { return mLocalHold; }
    virtual void setLocalHold(bool held) { mLocalHold = held; }
    bool isRemoteHeld() const { return mRemoteHold; }
    void setRemoteHold(bool held) { mRemoteHold = held; }
    bool isEventIncoming() const { return mEventIncoming; }
    bool didConnect() const { return mDidConnect; }

    // The call's record, or null (calls placed without history).
    virtual std::shared_ptr<NgnHistoryEvent> getHistoryEvent() const = 0;
    // The record's display name, else the remote party URI.
    std::string getRemotePartyDisplayName();
    NgnDeviceInfo getRemoteDeviceInfo() const;
    void setRemotePartyUri(const std::string& uri);

    // The call's media manager once the dialog has media; null before. Any thread may ask.
    MediaSessionMgr* getMediaSessionMgr();

    // INFO in the call with the bytes as body and their Content-Type.
    bool sendInfoWithContentData(const std::vector<uint8_t>& data, const std::string& contentType);
    bool sendInfoWithContentString(const std::string& text, const std::string& contentType);

protected:
    explicit NgnInviteSession(std::shared_ptr<NgnSipStack> stack);
    virtual InviteSession* getInviteSession() const = 0;
    // The history part of setState, without the media wiring of subclasses.
    void applyState(int state);

private:
    std::atomic<int> mState{INVITE_STATE_NONE};
    std::atomic<int> mMediaType{MediaType_None};
    std::atomic<bool> mLocalHold{false}, mRemoteHold{false}, mEventIncoming{false}, mDidConnect{false},
        mEventAdded{false};
    mutable std::mutex mStateMutex; // serialises the history bookkeeping of state changes; mRemoteDeviceInfo
    NgnDeviceInfo mRemoteDeviceInfo;
    std::mutex mMediaMgrMutex; // mMediaSessionMgr: the SIP thread and the screens both ask for it
    MediaSessionMgr* mMediaSessionMgr = nullptr; // owned by the call interface's session
};

} // namespace zavrel::engine
