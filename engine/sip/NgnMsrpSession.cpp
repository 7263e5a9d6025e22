/*
 * Runs one MSRP session, a chat or a single file transfer, from its INVITE to the end of its
 * dialog. In an outgoing session the first message or the file places the call; chat messages
 * given before the connection wait in mPending until flushPending sends them. The kit reports MSRP
 * traffic through OnEvent, while the two static dispatch functions take the call's own events and
 * find the session by id. What they report is posted to the main thread. One mutex guards the
 * queue and the connected, called and ended flags, and is released before the kit is asked to
 * call, send or hang up.
 */
#include "engine/sip/NgnMsrpSession.h"

#include <filesystem>

#include "engine/services/NgnNotificationCenter.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMsrpEventArgs.h"
#include "engine/sip/NgnSipMessageText.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/DDebugCallback.h"
#include "kit/bindings/SipEvent.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::engine {

namespace {

// Falls back to the kit's own log when the first one returns a negative value. The do-while makes
// the macro a single statement, so it also works in an if without braces.
#define MSRP_ERROR(MSG)                                                                                      \
    do {                                                                                                     \
        if (TWRAP_DEBUG_ERROR("%s", MSG) < 0) TSK_DEBUG_ERROR("%s", MSG);                                    \
    } while (0)

void post(const char* name, std::shared_ptr<NgnEventArgs> args) {
    NgnNotificationCenter::postNotificationOnMainThreadWithName(name, std::move(args));
}

// The file's name as the SDP's file-selector quotes it.
std::string quotedFileName(const std::string& path) {
    // Only the last part of the path is used, so the peer does not see local directories. A quote
    // would end the quoted name and a line break the SDP line, so each becomes an underscore:
    // a"b.txt is sent as a_b.txt.
    std::string name = std::filesystem::path(path).filename().string();
    for (char& c : name)
        if (c == '"' || c == '\r' || c == '\n') c = '_';
    return name;
}

} // namespace

// Without a session this is an outgoing one and makes its own, so the stack must not be null.
// Either way this object becomes the MSRP callback, and its OnEvent gets the traffic.
NgnMsrpSession::NgnMsrpSession(std::shared_ptr<NgnSipStack> stack, std::unique_ptr<MsrpSession> session,
                               const std::optional<std::string>& remoteUri)
    : NgnSipSession(stack), mSession(std::move(session)) {
    if (!mSession) {
        mOutgoing = true;
        mSession = std::make_unique<MsrpSession>(stack->getStack(), static_cast<MsrpCallback*>(this));
    } else {
        mSession->setCallback(static_cast<MsrpCallback*>(this));
    }
    initialize();
    setSigCompId(stack->getSigCompId());
    if (remoteUri) {
        if (mOutgoing)
            setToUri(*remoteUri);
        else
            setFromUri(*remoteUri);
    }
}

NgnMsrpSession::~NgnMsrpSession() {
    // Both steps belong in the destructor's body: while it runs, the mutex and the other members
    // that OnEvent uses still exist.
    unregisterSession(getId(), this);
    // Waits for an MSRP event being delivered to this object, and stops the ones after it.
    mSession.reset();
}

std::shared_ptr<NgnMsrpSession>
NgnMsrpSession::createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack,
                                               const std::string& toUri) {
    if (!stack) {
        MSRP_ERROR("Null Sip Stack");
        return nullptr;
    }
    return keptAndRegistered(new NgnMsrpSession(stack, nullptr, toUri));
}

std::shared_ptr<NgnMsrpSession>
NgnMsrpSession::takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                                std::unique_ptr<MsrpSession>& taken,
                                                const SipMessage* message) {
    if (!stack || !taken) return nullptr;
    auto session =
        keptAndRegistered(new NgnMsrpSession(stack, std::move(taken), sipHeaderValue(message, "f")));
    const auto sdp = sipContent(message);
    // A file-selector attribute in the offer marks a file transfer. sendMessage refuses to send
    // text in such a session.
    session->mFileTransfer = sdp && sdp->find("a=file-selector") != std::string::npos;
    return session;
}

// Called without the lock: the stack may report the dialog's first states from within the call.
bool NgnMsrpSession::placeCall(const ActionConfig* config) {
    // A failed call cannot be tried again on this session: mCalled stays set, mEnded refuses
    // further messages, and the queue is dropped together with the message that led to the call.
    // The false result tells the caller so.
    if (mSession->callMsrp(getToUri().c_str(), config)) return true;
    MSRP_ERROR("Failed to send the INVITE");
    {
        std::lock_guard lock(mMutex);
        mEnded = true;
        mPending.clear();
    }
    // No dialog will end it: nothing is left registered once the caller lets go.
    keepAlive(false);
    return false;
}

// True may mean queued rather than sent. In a new outgoing session "a" is queued and places the
// call, "b" sent before the connection is only queued, and both go out in that order once
// connected. An incoming session queues too, but places no call.
bool NgnMsrpSession::sendMessage(const std::string& text, const std::string& contentType) {
    if (text.empty()) {
        MSRP_ERROR("Invalid parameter");
        return false;
    }
    bool call = false;
    {
        std::lock_guard lock(mMutex);
        if (mEnded || mFileTransfer) return false;
        if (!mConnected) {
            // Waits for the connection, which sends it.
            if (!mCalled && mOutgoing) call = mCalled = true;
            // Queued before the call is placed, so that the message is already there however soon
            // the connection comes up.
            mPending.emplace_back(text, contentType);
            if (!call) return true;
        }
    }
    if (call) return placeCall(nullptr);
    // Sent without holding mMutex: OnEvent takes that mutex while the kit may hold locks that
    // sending needs, so holding it here could deadlock.
    ActionConfig config;
    config.setMediaString(twrap_media_msrp, "content-type", contentType.c_str());
    return mSession->sendMessage(text.data(), unsigned(text.size()), &config);
}

bool NgnMsrpSession::sendFile(const std::string& path) {
    std::error_code error;
    // The error_code form does not throw; a missing file ends here with false, before the session
    // is marked as called.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        TSK_DEBUG_ERROR("Cannot send %s: %s", path.c_str(), error.message().c_str());
        return false;
    }
    {
        std::lock_guard lock(mMutex);
        // A file needs an outgoing session that has placed no call yet, so a session carries one
        // file at most and a chat cannot turn into a transfer.
        if (!mOutgoing || mCalled || mEnded) return false;
        // Both flags change under one lock, so a sendMessage from another thread can neither place
        // its own call nor queue text in between.
        mCalled = true;
        mFileTransfer = true;
    }
    // For /tmp/a.txt with 1200 bytes this gives name:"a.txt" type:application/octet-stream
    // size:1200.
    const std::string selector =
        "name:\"" + quotedFileName(path) + "\" type:application/octet-stream size:" + std::to_string(size);
    ActionConfig config;
    config.setMediaString(twrap_media_msrp, "file-path", path.c_str());
    config.setMediaString(twrap_media_msrp, "file-selector", selector.c_str());
    config.setMediaString(twrap_media_msrp, "file-disposition", "attachment");
    return placeCall(&config);
}

bool NgnMsrpSession::accept() {
    return mSession->accept();
}

bool NgnMsrpSession::reject() {
    return mSession->reject();
}

bool NgnMsrpSession::hangUp() {
    bool neverCalled;
    {
        std::lock_guard lock(mMutex);
        // An incoming session came with a dialog, so it takes the kit's hangup. An outgoing one
        // that was never called is only marked as ended, after which sendMessage and sendFile
        // refuse.
        neverCalled = mOutgoing && !mCalled;
        if (neverCalled) {
            mEnded = true;
            mPending.clear();
        }
    }
    if (!neverCalled) return mSession->hangup();
    // No dialog to end: nothing is left registered once the caller lets go.
    keepAlive(false);
    return true;
}

SipSession* NgnMsrpSession::getSession() const {
    return mSession.get();
}

void NgnMsrpSession::flushPending() {
    std::vector<std::pair<std::string, std::string>> pending;
    {
        std::lock_guard lock(mMutex);
        // The dialog may have ended between the connection event and this run on the main thread;
        // nothing is sent then.
        if (mEnded) return;
        // Set under the same lock that empties the queue, so no message can be queued after the
        // swap and left waiting on a live connection.
        mConnected = true;
        pending.swap(mPending);
    }
    for (const auto& [text, type] : pending) {
        ActionConfig config;
        config.setMediaString(twrap_media_msrp, "content-type", type.c_str());
        // A message that fails is logged and dropped, and the ones after it are still tried.
        if (!mSession->sendMessage(text.data(), unsigned(text.size()), &config))
            TSK_DEBUG_ERROR("A waiting message could not be sent");
    }
}

// Limits progress events to one per whole percent, counted separately for each direction. With a
// total of 1000, 100 bytes give 10 and are posted, 105 still give 10 and are not, 110 give 11 and
// are. An unknown total is posted every time, and so is completion.
bool NgnMsrpSession::progressWorthPosting(bool outgoing, const MsrpEvent* e) {
    std::lock_guard lock(mMutex);
    int& last = outgoing ? mSentPercent : mReceivedPercent;
    if (e->getTotal() <= 0) return true;
    const int percent = int(e->getBytes() * 100 / e->getTotal());
    if (e->getBytes() >= e->getTotal()) {
        last = -1; // the next message starts over
        return true;
    }
    if (percent == last) return false;
    last = percent;
    return true;
}

int NgnMsrpSession::OnEvent(const MsrpEvent* e) {
    const long id = getId();
    std::shared_ptr<NgnMsrpEventArgs> args;
    switch (e->getType()) {
    case tmsrp_event_type_connected: {
        // Sent from the main thread: the kit delivers this event holding locks that sending takes in
        // another order (the call's dialog).
        std::weak_ptr<NgnSipSession> weak = weak_from_this();
        // The weak pointer keeps the queued task from prolonging the session's life; if the
        // session is gone by then, nothing happens. It has the base class's type, hence the cast
        // back.
        foundation::performOnMainThread(
            [weak] {
                if (auto self = std::static_pointer_cast<NgnMsrpSession>(weak.lock())) self->flushPending();
            },
            false);
        args = std::make_shared<NgnMsrpEventArgs>(id, MSRP_EVENT_CONNECTED);
        break;
    }
    case tmsrp_event_type_disconnected: {
        std::lock_guard lock(mMutex);
        // From here a chat's messages are queued again. mCalled stays set, so no new INVITE goes
        // out; they wait for another connected event or are dropped when the dialog ends.
        mConnected = false;
        args = std::make_shared<NgnMsrpEventArgs>(id, MSRP_EVENT_DISCONNECTED);
        break;
    }
    case tmsrp_event_type_data: {
        args = std::make_shared<NgnMsrpEventArgs>(id, MSRP_EVENT_DATA);
        const auto* bytes = static_cast<const uint8_t*>(e->getData());
        // A missing content type becomes an empty string, since a std::string must not be built
        // from null.
        args->setContent(foundation::Data(bytes, bytes + e->getDataSize()),
                         e->getContentType() ? e->getContentType() : "");
        break;
    }
    case tmsrp_event_type_bytes_sent:
    case tmsrp_event_type_bytes_received: {
        const bool sent = e->getType() == tmsrp_event_type_bytes_sent;
        if (!progressWorthPosting(sent, e)) return 0;
        args =
            std::make_shared<NgnMsrpEventArgs>(id, sent ? MSRP_EVENT_BYTES_SENT : MSRP_EVENT_BYTES_RECEIVED);
        break;
    }
    case tmsrp_event_type_success_report:
        args = std::make_shared<NgnMsrpEventArgs>(id, MSRP_EVENT_SUCCESS_REPORT, e->getStatus());
        break;
    case tmsrp_event_type_failure_report:
        args = std::make_shared<NgnMsrpEventArgs>(id, MSRP_EVENT_FAILURE_REPORT, e->getStatus());
        break;
    case tmsrp_event_type_aborted:
        args = std::make_shared<NgnMsrpEventArgs>(id, MSRP_EVENT_ABORTED, e->getStatus());
        break;
    case tmsrp_event_type_error:
        args = std::make_shared<NgnMsrpEventArgs>(id, MSRP_EVENT_ERROR);
        break;
    default:
        return 0; // each parsed MSRP message: the events above say what matters
    }
    args->setProgress(e->getBytes(), e->getTotal());
    if (e->getMessageId()) args->setMessageId(e->getMessageId());
    post(kNgnMsrpEventArgs_Name, args);
    return 0;
}

// True means the event is dealt with, even when the new call could not be taken; false means it is
// not for an MSRP session known here. A new call is claimed only if its media is MSRP and it has
// no session yet.
bool NgnMsrpSession::dispatchInviteEvent(const InviteEvent* e, const std::shared_ptr<NgnSipStack>& stack) {
    const SipMessage* message = e->getSipMessage();
    if (e->getType() == tsip_i_newcall) {
        if (e->getMediaType() != twrap_media_msrp || e->getBaseSession()) return false;
        if (!message || !message->getWrappedSipMessage()) {
            MSRP_ERROR("Invalid message");
            return true;
        }
        std::unique_ptr<MsrpSession> taken(e->takeMsrpSessionOwnership());
        if (!taken) {
            MSRP_ERROR("Failed to take MSRP session ownership");
            return true;
        }
        // With a null stack the next call returns before it moves anything, so taken still owns
        // the session and raw is valid for the reject.
        MsrpSession* raw = taken.get();
        auto session = takeIncomingSessionWithSipStack(stack, taken, message);
        if (!session) {
            raw->reject();
            MSRP_ERROR("Failed to create NGN session base on MSRP session");
            return true;
        }
        // Posted after the session is registered, so a listener can look it up by the id in the
        // event.
        post(kNgnInviteEventArgs_Name,
             std::make_shared<NgnInviteEventArgs>(session->getId(), INVITE_EVENT_INCOMING, kMediaType,
                                                  e->getPhrase() ? e->getPhrase() : ""));
        return true;
    }
    const SipSession* base = e->getBaseSession();
    auto session = base ? getSessionWithId(long(base->getId())) : nullptr;
    if (!session) return false;
    // Only a 180 is passed on, as ringing. Other events of a known session are claimed without a
    // notification.
    if (e->getType() == tsip_ao_request && e->getCode() == 180)
        post(kNgnInviteEventArgs_Name,
             std::make_shared<NgnInviteEventArgs>(session->getId(), INVITE_EVENT_RINGING, kMediaType,
                                                  e->getPhrase() ? e->getPhrase() : ""));
    return true;
}

bool NgnMsrpSession::dispatchDialogEvent(const DialogEvent* e) {
    const SipSession* base = e->getBaseSession();
    const short code = e->getCode();
    // The range check also guards the kTypes lookup below, which has one entry for each code from
    // 900 to 903.
    if (!base || code < 900 || code > 903) return false;
    auto session = getSessionWithId(long(base->getId()));
    if (!session) return false;
    const std::string phrase = e->getPhrase() ? e->getPhrase() : "";
    const SipMessage* message = e->getSipMessage();
    // Prefers the real SIP status: a 903 that comes with a 486 response is recorded and posted as
    // 486. Without a response the dialog code itself is used.
    const short sipCode = message && message->isResponse() ? message->getResponseCode() : code;
    static const int kTypes[] = {INVITE_EVENT_INPROGRESS, INVITE_EVENT_CONNECTED, INVITE_EVENT_TERMINATING,
                                 INVITE_EVENT_TERMINATED};
    // Relies on the connection states following the dialog codes in order: 900 gives
    // CONN_STATE_CONNECTING and 901 the value after it.
    session->setConnectionState(code - 900 + CONN_STATE_CONNECTING);
    session->setLastSipCode(sipCode, phrase);
    if (code >= 902) {
        std::lock_guard lock(session->mMutex);
        // Set in the same locked block that clears the queue, so sendMessage cannot add a message
        // that nothing would send.
        session->mEnded = true;
        if (!session->mPending.empty())
            TSK_DEBUG_INFO("%u MSRP messages were never sent", unsigned(session->mPending.size()));
        session->mPending.clear();
    }
    post(kNgnInviteEventArgs_Name,
         std::make_shared<NgnInviteEventArgs>(session->getId(), kTypes[code - 900], kMediaType, phrase,
                                              code == 903 ? sipCode : int16_t(0)));
    // Comes last, once the event is posted. The local shared pointer keeps the object alive until
    // the function returns.
    if (code == 903) session->keepAlive(false);
    return true;
}

} // namespace zavrel::engine
