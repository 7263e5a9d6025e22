/*
 * Runs MSRP chat and file transfer over a SIP INVITE session and brings the media threads' events
 * to the application's callback. Each session registers a shared link under a number, and the
 * native side gets only that number; onMsrpEvent looks the link up, locks it, wraps the native
 * event in an MsrpEvent on the stack and calls the callback. Events and messages borrow the native
 * data, so pointers taken from them must not be kept after the callback. Sending a message or file
 * needs the media manager of a call already set up by callMsrp or taken from an incoming INVITE.
 */
#include "kit/bindings/MsrpSession.h"

#include <map>
#include <mutex>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_handle.h"
#include "kit/base/tsk_memory.h"
#include "kit/bindings/SipUri.h"
#include "kit/media/tmedia_params.h"
#include "kit/media/tmedia_session.h"

// The MSRP threads hold a token, not the session: a session being deleted waits for the event it is
// delivering (the link's lock) and is unknown to the events that come later.
struct MsrpSession::Link {
    // Recursive because OnEvent runs under it and may call setCallback on the same thread, which
    // locks it again.
    std::recursive_mutex mutex; // held while an event is delivered; guards the two pointers
    MsrpSession* session = nullptr;
    MsrpCallback* callback = nullptr;
};

namespace {

std::mutex gLinksMutex; // guards links()
std::map<uint64_t, std::shared_ptr<MsrpSession::Link>>& links() {
    static std::map<uint64_t, std::shared_ptr<MsrpSession::Link>> map;
    return map;
}
// Counts from 1, so 0 is never a session's token. Tokens are not reused, so a late event of a
// deleted session finds no link rather than another session's.
uint64_t nextToken() {
    static uint64_t next = 0;
    std::lock_guard lock(gLinksMutex);
    return ++next;
}

// An event whose session is gone or has no callback returns 0, so the native side does not take it
// for a failure; a null event gives -1.
int onMsrpEvent(const tmsrp_event_t* event) {
    if (!event) return -1;
    std::shared_ptr<MsrpSession::Link> link;
    {
        std::lock_guard lock(gLinksMutex);
        auto it = links().find(uint64_t(uintptr_t(event->callback_data)));
        if (it == links().end()) return 0;
        // The copied pointer keeps the link alive once the map lock is dropped. The map lock must
        // not be held during the callback, or one slow callback would hold up the events of the
        // other sessions.
        link = it->second;
    }
    std::lock_guard lock(link->mutex);
    // The session may have been destroyed between the lookup and this lock; its pointers are then
    // null and the event is dropped.
    if (!link->session || !link->callback) return 0;
    const MsrpEvent e(event, link->session);
    return link->callback->OnEvent(&e);
}

} // namespace

// ---- MsrpMessage ---------------------------------------------------------------------------------------

bool MsrpMessage::isRequest() const {
    return TMSRP_MESSAGE_IS_REQUEST(mMessage);
}
short MsrpMessage::getCode() const {
    return TMSRP_MESSAGE_IS_RESPONSE(mMessage) ? mMessage->line_response.status : 0;
}
const char* MsrpMessage::getPhrase() const {
    return TMSRP_MESSAGE_IS_RESPONSE(mMessage) ? mMessage->line_response.comment : nullptr;
}
tmsrp_request_type_t MsrpMessage::getRequestType() const {
    return TMSRP_MESSAGE_IS_REQUEST(mMessage) ? mMessage->line_request.type : tmsrp_NONE;
}
// Each output pointer may be null when the caller does not want that value.
void MsrpMessage::getByteRange(int64_t* start, int64_t* end, int64_t* total) const {
    const tmsrp_header_Byte_Range_t* range = mMessage ? mMessage->ByteRange : nullptr;
    if (start) *start = range ? range->start : -1;
    if (end) *end = range ? range->end : -1;
    if (total) *total = range ? range->total : -1;
}
// Of the MSRP end-line flags, only '$' ends a message; '+' (more chunks follow) and '#' (aborted)
// both give false.
bool MsrpMessage::isLastChunk() const {
    return mMessage && mMessage->end_line_flag == '$';
}
// Byte-Range positions count from 1: a chunk 1-2048/5000 is the first, 2049-4096/5000 is not. A
// message without Byte-Range gives false.
bool MsrpMessage::isFirstChunk() const {
    return mMessage && mMessage->ByteRange && mMessage->ByteRange->start == 1;
}
const char* MsrpMessage::getMsrpHeaderValue(const char* name) const {
    return mMessage && name ? tmsrp_message_get_header(mMessage, name) : nullptr;
}
unsigned MsrpMessage::getMsrpContentLength() const {
    return mMessage && mMessage->Content ? unsigned(mMessage->Content->size) : 0;
}
// Copies from the start of the content on each call, so a short buffer cannot fetch the rest with
// a second call: 1500 bytes with maxSize 1000 give the first 1000. Missing content counts as size
// 0 and returns before Content is read.
unsigned MsrpMessage::getMsrpContent(void* output, unsigned maxSize) const {
    const unsigned size = std::min(getMsrpContentLength(), maxSize);
    if (!output || !size) return 0;
    memcpy(output, mMessage->Content->data, size);
    return size;
}

// ---- MsrpEvent -----------------------------------------------------------------------------------------

MsrpEvent::MsrpEvent(const tmsrp_event_t* event, MsrpSession* session) : mEvent(event), mSession(session) {
    if (event->message) mMessage = std::make_unique<MsrpMessage>(event->message);
}
MsrpEvent::~MsrpEvent() = default;

const void* MsrpEvent::getData() const {
    return mEvent->data ? mEvent->data->data : nullptr;
}
size_t MsrpEvent::getDataSize() const {
    return mEvent->data ? mEvent->data->size : 0;
}

// ---- MsrpSession ---------------------------------------------------------------------------------------

MsrpSession::MsrpSession(SipStack* stack, MsrpCallback* callback)
    : InviteSession(stack), mLink(std::make_shared<Link>()), mToken(nextToken()) {
    mLink->session = this;
    mLink->callback = callback;
    installCallback();
}

// The callback stays null here, so events are dropped until setCallback is called.
MsrpSession::MsrpSession(SipStack* stack, tsip_ssession_handle_t* handle)
    : InviteSession(stack, handle), mLink(std::make_shared<Link>()), mToken(nextToken()) {
    mLink->session = this;
    installCallback();
}

// The link leaves the map first, so new events no longer find it; locking it then waits for an
// event in delivery on another thread. The two locks are taken one after the other, never
// together, as in onMsrpEvent.
MsrpSession::~MsrpSession() {
    {
        std::lock_guard lock(gLinksMutex);
        links().erase(mToken);
    }
    std::lock_guard lock(mLink->mutex);
    mLink->session = nullptr;
    mLink->callback = nullptr;
}

// The link must be in the map before the stack learns the token, or an event arriving at once
// would be lost. The token travels as a pointer value but is never dereferenced.
void MsrpSession::installCallback() {
    {
        std::lock_guard lock(gLinksMutex);
        links()[mToken] = mLink;
    }
    const void* token = reinterpret_cast<const void*>(uintptr_t(mToken));
    // For the media of a call yet to come, and for the media an incoming call already has.
    tsip_ssession_set(mHandle, TSIP_SSESSION_SET_MSRP_CB(onMsrpEvent, token), TSIP_SSESSION_SET_NULL());
    if (tmedia_session_mgr_t* mgr = tsip_session_get_mediamgr(mHandle)) {
        tmedia_session_mgr_set_msrp_cb(mgr, token, onMsrpEvent);
        // tsip_session_get_mediamgr hands out a reference, which must be given back here.
        tsk_object_unref(TSK_OBJECT(mgr));
    }
}

bool MsrpSession::setCallback(MsrpCallback* callback) {
    std::lock_guard lock(mLink->mutex);
    mLink->callback = callback;
    return true;
}

bool MsrpSession::callMsrp(const char* remoteUriString, const ActionConfig* config) {
    const SipUri uri(remoteUriString);
    if (!uri.isValid()) {
        TSK_DEBUG_ERROR("Failed to parse sip uri=%s", remoteUriString ? remoteUriString : "");
        return false;
    }
    return callMsrp(&uri, config);
}

// Sets the To URI from the parsed address, then sends the INVITE; a URI that cannot be set stops
// the call before anything is sent.
bool MsrpSession::callMsrp(const SipUri* remoteUri, const ActionConfig* config) {
    if (!remoteUri || !remoteUri->isValid()) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return false;
    }
    char* text = tsip_uri_tostring(remoteUri->getWrappedUri(), tsk_false, tsk_false);
    const bool toSet = text && setToUri(text);
    // Freed before the early return, so that both outcomes release the string.
    tsk_free((void**)&text);
    if (!toSet) return false;
    return tsip_api_invite_send_invite(mHandle, tmedia_msrp, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                       TSIP_ACTION_SET_NULL()) == 0;
}

namespace {
// The call's media manager, or null (logged) before the call has media.
tsk_handle<tmedia_session_mgr_t> mediaMgrOf(const tsip_ssession_handle_t* handle) {
    tsk_handle<tmedia_session_mgr_t> mgr = tsk_handle_adopt(tsip_session_get_mediamgr(handle));
    if (!mgr) TSK_DEBUG_ERROR("No media session associated to this session");
    return mgr;
}
} // namespace

// Empty messages are refused. True means that the manager took the message, not that the peer
// received it.
bool MsrpSession::sendMessage(const void* payload, unsigned len, const ActionConfig* config) {
    if (!payload || !len) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return false;
    }
    const auto mgr = mediaMgrOf(mHandle);
    if (!mgr) return false;
    tsk_handle<tmedia_params_L_t> params;
    if (const tsip_action_t* action = actionOf(config)) {
        tmedia_params_L_t* list = nullptr;
        // Only entries with text become parameters, each under its own media type. Without a
        // config, or without such entries, params stays null.
        for (const auto& p : action->media)
            if (p.has_text)
                tmedia_params_add_param(&list, tmedia_pat_set, tmedia_type_t(p.media_type),
                                        tmedia_ppt_session, tmedia_pvt_pchar, p.key.c_str(),
                                        (void*)p.text.c_str());
        params = tsk_handle_adopt(list);
    }
    return tmedia_session_mgr_send_message(mgr.get(), payload, len, params.get()) == 0;
}

// Goes past the manager to its MSRP session, because send_file belongs to that session type. False
// when there is no such session or it has no send_file function.
bool MsrpSession::sendFile(const char* path) {
    if (!path || !*path) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return false;
    }
    const auto mgr = mediaMgrOf(mHandle);
    if (!mgr) return false;
    const auto session = tsk_handle_adopt(tmedia_session_mgr_find_session(mgr.get(), tmedia_msrp));
    tmedia_session_msrp_t* msrp = session ? TMEDIA_SESSION_MSRP(session.get()) : nullptr;
    return msrp && msrp->send_file && msrp->send_file(msrp, path, nullptr) == 0;
}
