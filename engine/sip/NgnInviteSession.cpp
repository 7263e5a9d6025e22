/*
 * Tracks one call's state and turns its changes into a call history record. State changes run
 * through applyState, which updates the record under one mutex and hands it to the history service
 * at the first ending state. The record is optional: without one the state is still tracked and
 * nothing is stored. The rest fetches the call's media manager on demand and sends INFO requests
 * through the session that the subclass supplies.
 */
#include "engine/sip/NgnInviteSession.h"

#include <chrono>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/ActionConfig.h"
#include "kit/bindings/CallSession.h"

namespace zavrel::engine {

namespace {
// Wall-clock seconds since the system clock's epoch, with the fraction kept: 2500 ms after it
// gives 2.5.
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
} // namespace

NgnInviteSession::NgnInviteSession(std::shared_ptr<NgnSipStack> stack) : NgnSipSession(std::move(stack)) {}

NgnInviteSession::~NgnInviteSession() = default;

bool NgnInviteSession::isActive() const {
    // Read once, so that the comparisons judge one value even while another thread changes the
    // state.
    const int state = mState;
    return state != INVITE_STATE_NONE && state != INVITE_STATE_TERMINATING &&
           state != INVITE_STATE_TERMINATED;
}

void NgnInviteSession::setState(int state) {
    applyState(state);
}

void NgnInviteSession::applyState(int state) {
    // Still held during getHistoryEvent and addEvent. The mutex is not recursive, so code reached
    // from there must not call setState or getRemoteDeviceInfo on this session.
    std::lock_guard lock(mStateMutex);
    // A repeated state changes nothing; a second INCALL in a row would otherwise move the call's
    // start.
    if (mState == state) return;
    mState = state;
    const std::shared_ptr<NgnHistoryEvent> record = getHistoryEvent();
    if (!record) return;
    switch (state) {
    case INVITE_STATE_INCOMING:
        mEventIncoming = true;
        // Stands unless a later state replaces it, so a call that comes in and ends unanswered is
        // stored as missed.
        record->setStatus(HistoryEventStatus_Missed);
        break;
    case INVITE_STATE_INPROGRESS:
        mEventIncoming = false;
        record->setStatus(HistoryEventStatus_Outgoing);
        break;
    case INVITE_STATE_INCALL: {
        mDidConnect = true;
        const double now = nowSeconds();
        record->setStart(now);
        record->setEnd(now);
        record->setStatus(mEventIncoming ? HistoryEventStatus_Incoming : HistoryEventStatus_Outgoing);
        break;
    }
    case INVITE_STATE_TERMINATING:
    case INVITE_STATE_TERMINATED: {
        // When TERMINATED follows TERMINATING the flag is already set, and the record is not added
        // twice.
        if (mEventAdded.exchange(true)) break;
        // An outgoing call that never connected ends at its own start, a length of 0. A missed one
        // keeps the end it had.
        if (record->status() != HistoryEventStatus_Missed)
            record->setEnd(mDidConnect ? nowSeconds() : record->start());
        const std::string mcu = record->mcuRemoteParty();
        if (!mcu.empty()) {
            record->setRemoteParty(mcu);
            record->setMcuRemoteParty("");
        }
        if (auto history = NgnEngine::getInstance()->getHistoryService()) history->addEvent(record);
        break;
    }
    default:
        break;
    }
}

std::string NgnInviteSession::getRemotePartyDisplayName() {
    if (auto record = getHistoryEvent()) return record->remotePartyDisplayName();
    return getRemotePartyUri();
}

NgnDeviceInfo NgnInviteSession::getRemoteDeviceInfo() const {
    std::lock_guard lock(mStateMutex);
    return mRemoteDeviceInfo;
}

void NgnInviteSession::setRemotePartyUri(const std::string& uri) {
    NgnSipSession::setRemotePartyUri(uri);
    if (auto record = getHistoryEvent()) record->setRemotePartyWithValidUri(uri);
}

MediaSessionMgr* NgnInviteSession::getMediaSessionMgr() {
    std::lock_guard lock(mMediaMgrMutex);
    // A null result is not remembered: asked too early, the next call looks again.
    if (!mMediaSessionMgr) {
        InviteSession* session = getInviteSession();
        if (!session) {
            TSK_DEBUG_ERROR("Null session");
            return nullptr;
        }
        mMediaSessionMgr = session->getMediaMgr();
    }
    return mMediaSessionMgr;
}

bool NgnInviteSession::sendInfoWithContentData(const std::vector<uint8_t>& data,
                                               const std::string& contentType) {
    InviteSession* session = getInviteSession();
    if (!session) {
        TSK_DEBUG_ERROR("Null session");
        return false;
    }
    if (contentType.empty()) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return false;
    }
    ActionConfig config;
    config.addHeader("Content-Type", contentType.c_str());
    return session->sendInfo(data.data(), unsigned(data.size()), &config);
}

bool NgnInviteSession::sendInfoWithContentString(const std::string& text, const std::string& contentType) {
    if (contentType.empty()) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return false;
    }
    return sendInfoWithContentData(std::vector<uint8_t>(text.begin(), text.end()), contentType);
}

} // namespace zavrel::engine
