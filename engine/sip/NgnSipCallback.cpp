/*
 * Turns the events of the SIP stack into session state and notifications for the rest of the
 * engine. A handler finds the session an event belongs to by its id, updates it, and posts event
 * arguments that observers receive on the main thread. Incoming calls and messages arrive without
 * a session, so their handlers first take ownership of the one the event carries and then accept,
 * reject or wrap it. The id of the current call is shared between the dialog and invite handlers
 * and decides whether another call is turned away as busy. Transport errors on the registration
 * feed a retry thread, whose deadline, error count and stop flag are guarded by one mutex.
 */
#include "engine/sip/NgnSipCallback.h"

#include <strings.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnMessagingSession.h"
#include "engine/sip/NgnMsrpSession.h"
#include "engine/sip/NgnOptionEventArgs.h"
#include "engine/sip/NgnOptionsSession.h"
#include "engine/sip/NgnPublicationEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnRegistrationSession.h"
#include "engine/sip/NgnSipMessageText.h"
#include "engine/sip/NgnSipStack.h"
#include "engine/sip/NgnStackEventArgs.h"
#include "engine/sip/NgnSubscriptionEventArgs.h"
#include "engine/sip/NgnSubscriptionSession.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/CallSession.h"
#include "kit/bindings/DDebugCallback.h"
#include "kit/bindings/SipEvent.h"
#include "kit/bindings/SipSession.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::engine {

namespace {

// Passed as an argument to a "%s" at the front of the log formats, so it has to stay free of a
// line break.
constexpr const char* kSipCallbackTag = "NgnSipService///: ";

// Observers run later on the main thread, not inside this call, so the arguments must carry what
// an observer needs even if the session has ended by then.
void post(const char* name, std::shared_ptr<NgnEventArgs> args) {
    NgnNotificationCenter::postNotificationOnMainThreadWithName(name, std::move(args));
}

// The stack may give no phrase, and building a std::string from a null pointer is undefined, hence
// the empty string.
std::string phraseOf(const SipEvent* e) {
    return e->getPhrase() ? e->getPhrase() : "";
}

// The failure of an outgoing message that no final answer reached.
void postUnansweredMessage(long id, const std::string& phrase) {
    // The data is empty because a failure carries no body; the id tells observers which outgoing
    // message is meant.
    post(kNgnMessagingEventArgs_Name,
         std::make_shared<NgnMessagingEventArgs>(id, MESSAGING_EVENT_FAILURE, phrase, foundation::Data()));
}

// Gives 0 when the event has no session; mCurrentCallId uses the same value for "no call".
long sessionIdOf(const SipEvent* e) {
    const SipSession* session = e->getBaseSession();
    return session ? long(session->getId()) : 0;
}

// The status code of the event's response, else the event's own code.
short effectiveCode(const SipEvent* e) {
    // A dialog event 903 that carries a 486 response gives 486, while one without a response gives
    // 903. onCallDialogEvent relies on this: a result equal to the dialog code means that no
    // answer came with the event.
    const SipMessage* message = e->getSipMessage();
    return message && message->isResponse() ? message->getResponseCode() : e->getCode();
}

// Copies the bytes as they are, without a terminator or any conversion, so a body with zero bytes
// keeps its length.
foundation::Data bytesOf(const std::string& text) {
    return foundation::Data(text.begin(), text.end());
}

// A macro so that __FILE__ and __LINE__ name the place of the error and not a helper. The debug
// callback gets the message first, and a negative result sends it to the kit's own error log. The
// do/while makes it one statement, so it can stand in an unbraced if.
#define DISPATCH_ERROR(HANDLER, MSG)                                                                         \
    do {                                                                                                     \
        if (DDebugCallback::debug_error_cb(                                                                  \
                tsk_debug_get_arg_data(),                                                                    \
                "***ERROR: function: \"%s()\" \nfile: \"%s\" \nline: \"%u\" \nMSG: %s\n", HANDLER, __FILE__, \
                (unsigned)__LINE__, MSG) < 0)                                                                \
            TSK_DEBUG_ERROR("%s", MSG);                                                                      \
    } while (0)

} // namespace

// The service is kept as a plain pointer and used by the handlers and by the retry thread, so it
// must outlive this object.
NgnSipCallback::NgnSipCallback(NgnSipService* service) : mService(service) {}

NgnSipCallback::~NgnSipCallback() {
    {
        // The flag changes under the mutex so that the retry thread cannot test it, miss the
        // notification and then sleep on. The join then waits for a register_() call that may be
        // in progress, because that thread uses this object.
        std::lock_guard lock(mRetryMutex);
        mStopping = true;
    }
    mRetryCondition.notify_all();
    if (mRetryThread.joinable()) mRetryThread.join();
}

// Codes 900 to 903 are the dialog states connecting, connected, terminating and terminated; below
// 900 only 702, a transport error, has an effect. The owner is looked up in a fixed order:
// registration, call, MSRP chat, message, subscription, publication, options. The first match
// handles the event, and an id nobody knows is ignored with 0.
int NgnSipCallback::OnDialogEvent(const DialogEvent* e) {
    const short code = e->getCode();
    if (!e->getBaseSession()) {
        // A terminated event may come without a session and is no error; with any other code the
        // missing session is logged and answered with -1.
        if (code == 903) return 0;
        DISPATCH_ERROR("OnDialogEvent", "Null Sip session");
        return -1;
    }
    const long id = sessionIdOf(e);
    const std::string phrase = phraseOf(e);
    const short sipCode = effectiveCode(e);
    auto regSession = mService->getSipRegSession();
    // From here on a non-null regSession means that this event belongs to the registration.
    if (regSession && regSession->getId() != id) regSession.reset();

    if (code < 900) {
        if (code == 702 && regSession) onRegistrationTransportError();
        // A call whose signalling connection failed: what it ends with is the transport error.
        if (code == 702 && !regSession)
            if (auto call = NgnAVSession::getSessionWithId(id)) call->setLastSipCode(code, phrase);
        return 0;
    }
    // Only 900 to 903 pass this point, which keeps the kTypes[code - 900] lookups below inside
    // their four entries.
    if (code > 903) return 0;

    if (regSession) {
        switch (code) {
        case 900:
            regSession->setConnectionState(CONN_STATE_CONNECTING);
            regSession->setLastSipCode(sipCode, phrase);
            post(kNgnRegistrationEventArgs_Name,
                 std::make_shared<NgnRegistrationEventArgs>(id, REGISTRATION_INPROGRESS, code, phrase));
            break;
        case 901: {
            regSession->setConnectionState(CONN_STATE_CONNECTED);
            regSession->setLastSipCode(sipCode, phrase);
            {
                // A successful registration ends the back-off: the next transport error counts as
                // the first again and is retried at once. The lock is needed because the retry
                // thread reads the same deadline.
                std::lock_guard lock(mRetryMutex);
                mTransportErrors = 0;
                mRetryAt.reset();
            }
            if (auto stack = mService->getSipStack()) {
                // The identity is optional and may be empty; in both cases the default identity
                // already set stays in place.
                const auto identity = stack->getPreferredIdentity();
                if (identity && !identity->empty()) mService->setDefaultIdentity(*identity);
            }
            mService->setRegisteredByUser(true);
            post(kNgnRegistrationEventArgs_Name,
                 std::make_shared<NgnRegistrationEventArgs>(id, REGISTRATION_OK, code, phrase));
            break;
        }
        case 902:
            regSession->setConnectionState(CONN_STATE_TERMINATING);
            regSession->setLastSipCode(sipCode, phrase);
            post(kNgnRegistrationEventArgs_Name,
                 std::make_shared<NgnRegistrationEventArgs>(id, UNREGISTRATION_INPROGRESS, code, phrase));
            break;
        case 903: {
            // Must be read before the state is overwritten with TERMINATED below. It tells a
            // requested sign-out, which passed through 902, from a registration that failed or was
            // lost.
            const bool unregistering = regSession->getConnectionState() == CONN_STATE_TERMINATING;
            auto args = std::make_shared<NgnRegistrationEventArgs>(
                id, unregistering ? UNREGISTRATION_OK : REGISTRATION_NOK, sipCode, phrase);
            const SipMessage* message = e->getSipMessage();
            // Only a 503 hands its retry-after value to observers, as an extra of the event;
            // without the header the key is absent.
            if (message && message->getWrappedSipMessage() && sipCode == 503) {
                if (auto retryAfter = sipHeaderValue(message, "retry-after"))
                    args->putExtraWithKey("retry-after", *retryAfter);
            }
            // The dialog code here is 903, so a 302 can only have come from a response and message
            // is not null. A missing or empty X-Tag leaves the previous tag and the second servers
            // unchanged.
            if (sipCode == 302) {
                const auto xTag = sipHeaderValue(message, "X-Tag");
                if (xTag && !xTag->empty()) {
                    regSession->setXTag(*xTag);
                    mService->setXTag(*xTag);
                    NgnEngine::getInstance()->putSecondServers(
                        NgnEngine::getInstance()->getConfigurationService()->getStringWithKey(
                            "NETWORK_REALM"),
                        mService->getSecondServers());
                }
            }
            if (unregistering) mService->setRegisteredByUser(false);
            // The final state and code are written before the service gives up the session, so
            // whoever still holds it sees it as terminated. The event is posted last, when the
            // service no longer offers this session.
            regSession->setConnectionState(CONN_STATE_TERMINATED);
            regSession->setLastSipCode(sipCode, phrase);
            mService->releaseSipRegSession();
            post(kNgnRegistrationEventArgs_Name, args);
            break;
        }
        }
        return 0;
    }

    if (auto call = NgnAVSession::getSessionWithId(id)) {
        onCallDialogEvent(call, code, sipCode, phrase);
        return 0;
    }
    if (NgnMsrpSession::dispatchDialogEvent(e)) return 0;

    if (auto session = NgnMessagingSession::getSessionWithId(id)) {
        static const int kTypes[] = {MESSAGING_EVENT_CONNECTING, MESSAGING_EVENT_CONNECTED,
                                     MESSAGING_EVENT_TERMINATING, MESSAGING_EVENT_TERMINATED};
        // The arithmetic needs the four connection states to be consecutive and in the order of
        // the codes: 902 gives CONN_STATE_CONNECTING + 2, which must be the terminating state.
        session->setConnectionState(code - 900 + CONN_STATE_CONNECTING);
        session->setLastSipCode(sipCode, phrase);
        // A message that ends without a final answer (timed out, stack stopped) has failed.
        if (code == 903 && session->end()) postUnansweredMessage(id, phrase);
        // For a message that ended unanswered this is the second event: the failure was posted
        // first, then the termination.
        post(kNgnMessagingEventArgs_Name,
             std::make_shared<NgnMessagingEventArgs>(id, kTypes[code - 900], phrase, foundation::Data()));
        return 0;
    }

    if (auto session = NgnSubscriptionSession::getSessionWithId(id)) {
        // Taken before the state changes below, since an end that follows an unsubscribe is a
        // success and any other end is SUBSCRIPTION_NOK.
        const bool wasTerminating = session->getConnectionState() == CONN_STATE_TERMINATING;
        static const int kTypes[] = {SUBSCRIPTION_INPROGRESS, SUBSCRIPTION_OK, UNSUBSCRIPTION_INPROGRESS,
                                     SUBSCRIPTION_NOK};
        int type = kTypes[code - 900];
        if (code == 903 && wasTerminating) type = UNSUBSCRIPTION_OK;
        session->setConnectionState(code - 900 + CONN_STATE_CONNECTING);
        // At the end observers get the code of the response, for example 403, if there was one;
        // for the earlier states they get the dialog code.
        post(kNgnSubscriptionEventArgs_Name,
             std::make_shared<NgnSubscriptionEventArgs>(id, type, code == 903 ? sipCode : code, phrase,
                                                        session->getEventPackage()));
        // Ends the session's hold on itself as the last step, after its event package was read for
        // the event.
        if (code == 903) session->keepAlive(false);
        return 0;
    }

    if (auto session = NgnPublicationSession::getSessionWithId(id)) {
        // As with subscriptions, the old state decides whether a 903 means a completed unpublish
        // or a failure, so it is read before it is replaced.
        const bool wasTerminating = session->getConnectionState() == CONN_STATE_TERMINATING;
        static const int kTypes[] = {PUBLICATION_INPROGRESS, PUBLICATION_OK, UNPUBLICATION_INPROGRESS,
                                     PUBLICATION_NOK};
        int type = kTypes[code - 900];
        if (code == 903 && wasTerminating) type = UNPUBLICATION_OK;
        session->setConnectionState(code - 900 + CONN_STATE_CONNECTING);
        // Unlike a subscription, a publication reports the response code for the connecting state
        // too, not just for the end.
        post(kNgnPublicationEventArgs_Name,
             std::make_shared<NgnPublicationEventArgs>(id, type, code == 900 || code == 903 ? sipCode : code,
                                                       phrase));
        if (code == 903) session->keepAlive(false);
        return 0;
    }

    // Options sessions post no dialog notification: they are accepted when the dialog starts and
    // let go when it ends.
    if (auto session = NgnOptionsSession::getSessionWithId(id)) {
        if (code == 900) session->accept();
        if (code == 903) session->keepAlive(false);
    }
    return 0;
}

int NgnSipCallback::OnStackEvent(const StackEvent* e) {
    const std::string phrase = phraseOf(e);
    // Stays at this value for a code the switch does not know, and the stack event is posted all
    // the same.
    int type = STACK_EVENT_NONE;
    auto stack = mService->getSipStack();
    switch (e->getCode()) {
    case 950:
        type = STACK_START_OK;
        if (stack) stack->setState(STACK_STATE_STARTED);
        tsk_system_log("%sStack started\n", kSipCallbackTag);
        break;
    case 951: {
        type = STACK_STOP_OK;
        if (stack) stack->setState(STACK_STATE_STOPPED);
        tsk_system_log("%sStack stopped\n", kSipCallbackTag);
        // No dialog event ends what the stop left behind: pending messages fail here.
        for (long id : NgnMessagingSession::endSessionsOfStack(stack)) {
            postUnansweredMessage(id, phrase);
            post(kNgnMessagingEventArgs_Name,
                 std::make_shared<NgnMessagingEventArgs>(id, MESSAGING_EVENT_TERMINATED, phrase,
                                                         foundation::Data()));
        }
        auto regSession = mService->getSipRegSession();
        // Covers a registration that no dialog event has ended: observers are told it is gone,
        // with a plain 200. One that OnDialogEvent already terminated is left out, so its end is
        // not announced twice.
        if (regSession && regSession->getId() && regSession->getConnectionState() != CONN_STATE_TERMINATED) {
            regSession->setConnectionState(CONN_STATE_TERMINATED);
            regSession->setLastSipCode(200, "");
            post(kNgnRegistrationEventArgs_Name,
                 std::make_shared<NgnRegistrationEventArgs>(regSession->getId(), UNREGISTRATION_OK, 200, ""));
        }
        break;
    }
    case 952:
        type = STACK_START_NOK;
        tsk_system_warn("Failed to start the stack. \nAdditional info:\n%s\n", phrase.c_str());
        break;
    case 953:
        type = STACK_STOP_NOK;
        tsk_system_warn("Failed to stop the stack\n");
        break;
    default:
        break;
    }
    post(kNgnStackEventArgs_Name, std::make_shared<NgnStackEventArgs>(type, phrase));
    return 0;
}

// Expects a code from 900 to 903, as OnDialogEvent ensures. The current call id is claimed on 900
// and given back on 902 or 903. sipCode is a local copy and may be changed to 702 on the way to
// the final event.
void NgnSipCallback::onCallDialogEvent(const std::shared_ptr<NgnAVSession>& call, short code, short sipCode,
                                       const std::string& phrase) {
    // The session is brought up to date before its event is posted, so that an observer reading it (or
    // the stored history record) sees what the event says.
    const long id = call->getId();
    auto postInvite = [&](int type, short sipCodeOfEvent = 0) {
        post(kNgnInviteEventArgs_Name,
             std::make_shared<NgnInviteEventArgs>(id, type, call->getMediaType(), phrase, sipCodeOfEvent));
    };
    switch (code) {
    case 900: {
        // For an incoming call OnInviteEvent has already stored this call's own id, so the test
        // below lets it through.
        long current = mCurrentCallId;
        if (current != 0 && current != id) {
            // Another call is current: this one ends at once, and the user sees nothing of it.
            ActionConfig config;
            config.setResponseLine(486, "Busy Here");
            if (CallSession* session = call->getCallSession()) session->hangup(&config);
            // Leaves before the claim and the state changes, so the current call keeps its place
            // and no event is posted for this one here.
            return;
        }
        mCurrentCallId = id;
        call->setConnectionState(CONN_STATE_CONNECTING);
        call->setLastSipCode(sipCode, phrase);
        // The stack also reports an incoming call's dialog as connecting: that call stays incoming (its
        // history must not turn into an outgoing call) and its incoming event was posted already.
        if (call->isOutgoing()) {
            call->setState(INVITE_STATE_INPROGRESS);
            postInvite(INVITE_EVENT_INPROGRESS);
        }
        break;
    }
    case 901:
        call->setConnectionState(CONN_STATE_CONNECTED);
        call->setLastSipCode(sipCode, phrase);
        call->setState(INVITE_STATE_INCALL);
        postInvite(INVITE_EVENT_CONNECTED);
        break;
    case 902:
    case 903: {
        long expected = id;
        // Frees the place only if this call holds it. With call 7 current, the end of a refused
        // call 9 compares 9 with 7, fails, and leaves 7 current. When 903 follows 902 the second
        // exchange finds nothing to do.
        mCurrentCallId.compare_exchange_strong(expected, 0);
        call->setConnectionState(code == 902 ? CONN_STATE_TERMINATING : CONN_STATE_TERMINATED);
        // The end that follows a transport error (no answer of its own) keeps the error as the result.
        const bool afterTransportError = sipCode == code && call->getLastResponseCode() == 702;
        if (afterTransportError)
            sipCode = 702;
        else
            call->setLastSipCode(sipCode, phrase);
        call->setState(code == 902 ? INVITE_STATE_TERMINATING : INVITE_STATE_TERMINATED);
        if (code == 902) {
            postInvite(INVITE_EVENT_TERMINATING);
        } else {
            // Of the events posted here only this one carries a SIP code; the others leave it at
            // 0.
            postInvite(INVITE_EVENT_TERMINATED, sipCode);
            // The call holds itself until the main thread has handled what was posted about it: its
            // observers find it by its id even when it ended before they heard of it (a call cancelled
            // while its incoming event still waited).
            zavrel::foundation::dispatchMain([call] { call->keepAlive(false); });
        }
        break;
    }
    default:
        break;
    }
}

// A new call is checked, taken over and announced in the first part; events of a call already
// known by its id are handled in the switch. The result is 0 on each path, errors included, as
// they are logged here.
int NgnSipCallback::OnInviteEvent(const InviteEvent* e) {
    // Chat sessions (MSRP) first: a new call offering MSRP, or an event of a known chat session.
    if (NgnMsrpSession::dispatchInviteEvent(e, mService->getSipStack())) return 0;
    const long id = sessionIdOf(e);
    const std::string phrase = phraseOf(e);
    const SipMessage* message = e->getSipMessage();
    const bool hasMessage = message && message->getWrappedSipMessage();
    const int type = e->getType();

    if (type == tsip_i_newcall) {
        // A new call must come without a session of ours, because its session is handed over
        // through takeCallSessionOwnership(). One that has a session is turned away as busy.
        if (e->getBaseSession()) {
            DISPATCH_ERROR("OnInviteEvent", "Invalid incoming session");
            if (const InviteSession* session = e->getSession()) {
                ActionConfig config;
                config.setResponseLine(486, "Busy Here");
                const_cast<InviteSession*>(session)->reject(&config);
            }
            return 0;
        }
        if (!hasMessage) {
            DISPATCH_ERROR("OnInviteEvent", "Invalid message");
            return 0;
        }
        const twrap_media_type_t mediaType = e->getMediaType();
        // Chat offers were already put to NgnMsrpSession at the top, so one that gets here is
        // dropped without an error.
        if (mediaType == twrap_media_msrp) return 0;
        // A range test, which relies on the audio, video and combined types lying between these
        // two enumerators.
        if (mediaType < twrap_media_audio || mediaType > twrap_media_audiovideo) {
            DISPATCH_ERROR("OnInviteEvent", "Invalid media type");
            return 0;
        }
        // From here this function owns the session, so each return that has not handed it on
        // deletes it.
        std::unique_ptr<CallSession> taken(e->takeCallSessionOwnership());
        if (!taken) {
            DISPATCH_ERROR("OnInviteEvent", "Failed to take audio/video session ownership");
            return 0;
        }
        const long newId = long(taken->getId());
        const long current = mCurrentCallId;
        // The id alone is not enough: if no call session exists, a leftover id does not block the
        // new call.
        if (NgnAVSession::hasSessions() && current != 0 && current != newId) {
            DISPATCH_ERROR("OnInviteEvent", "You are in the conference");
            ActionConfig config;
            config.setResponseLine(486, "Busy Here");
            taken->reject(&config);
            return 0; // the taken session is deleted here
        }
        // Claimed before the session is wrapped, so that a connecting dialog event for this call
        // finds its own id and not a free place or another call. If wrapping fails, the claim is
        // withdrawn below, unless another call has taken the place.
        mCurrentCallId = newId;
        auto call =
            NgnAVSession::takeIncomingSessionWithSipStack(mService->getSipStack(), taken, mediaType, message);
        if (call) {
            auto args =
                std::make_shared<NgnInviteEventArgs>(call->getId(), INVITE_EVENT_INCOMING, mediaType, phrase);
            // The state is set before the post, so an observer of the incoming event finds the
            // call already incoming.
            call->setState(INVITE_STATE_INCOMING);
            post(kNgnInviteEventArgs_Name, args);
        } else {
            long expected = newId;
            mCurrentCallId.compare_exchange_strong(expected, 0);
        }
        return 0;
    }

    auto call = NgnAVSession::getSessionWithId(id);
    if (!call) return 0;
    auto postInvite = [&](int eventType) {
        post(kNgnInviteEventArgs_Name,
             std::make_shared<NgnInviteEventArgs>(id, eventType, call->getMediaType(), phrase));
    };
    switch (type) {
    // Answers to a request of ours. A 183 counts as early media only if it brings a session
    // description; without one it merely shows progress. A 200 posts nothing here, as the
    // connected event comes from the dialog.
    case tsip_ao_request: {
        const short code = e->getCode();
        if (code == 180) {
            postInvite(INVITE_EVENT_RINGING);
            call->setState(INVITE_STATE_REMOTE_RINGING);
        } else if (code == 183) {
            if (hasMessage && const_cast<SipMessage*>(message)->getSdpMessage()) {
                postInvite(INVITE_EVENT_EARLY_MEDIA);
                call->setState(INVITE_STATE_EARLY_MEDIA);
            } else {
                postInvite(INVITE_EVENT_INPROGRESS);
                call->setState(INVITE_STATE_INPROGRESS);
            }
        } else if (code == 200) {
            call->modifySessionInfo(hasMessage ? message : nullptr);
        }
        break;
    }
    case tsip_m_early_media:
        postInvite(INVITE_EVENT_EARLY_MEDIA);
        break;
    case tsip_m_updating:
        postInvite(INVITE_EVENT_MEDIA_UPDATING);
        break;
    case tsip_m_updated: {
        const int mediaType = e->getMediaType();
        // A type outside the audio and video range leaves the call's media type as it was. It is
        // set before the post because postInvite reads it from the call.
        if (mediaType >= twrap_media_audio && mediaType <= twrap_media_audiovideo)
            call->setMediaType(mediaType);
        postInvite(INVITE_EVENT_MEDIA_UPDATED);
        break;
    }
    case tsip_m_local_hold_ok:
        call->setLocalHold(true);
        postInvite(INVITE_EVENT_LOCAL_HOLD_OK);
        break;
    case tsip_m_local_hold_nok:
        // A hold that failed leaves the call running, so the flag is cleared and not just left
        // alone.
        call->setLocalHold(false);
        postInvite(INVITE_EVENT_LOCAL_HOLD_NOK);
        break;
    case tsip_m_local_resume_ok:
        call->setLocalHold(false);
        postInvite(INVITE_EVENT_LOCAL_RESUME_OK);
        break;
    // The hold flag is not touched: a call that could not be resumed is still held.
    case tsip_m_local_resume_nok:
        postInvite(INVITE_EVENT_LOCAL_RESUME_NOK);
        break;
    case tsip_m_remote_hold:
        call->setRemoteHold(true);
        postInvite(INVITE_EVENT_REMOTE_HOLD);
        break;
    case tsip_m_remote_resume:
        call->setRemoteHold(false);
        postInvite(INVITE_EVENT_REMOTE_RESUME);
        break;
    case tsip_m_media_control:
        // Media control events differ by their code; codes other than these two are ignored.
        if (e->getCode() == tsip_event_code_invite_answer_processed)
            postInvite(INVITE_EVENT_ANSWER_PROCESSED);
        else if (e->getCode() == tsip_event_code_invite_media_transport_error)
            postInvite(INVITE_EVENT_TRANSPORT_ERROR);
        break;
    default:
        break;
    }
    return 0;
}

// An incoming message is taken over, checked, posted with its headers as extras, and answered only
// after observers have run. The answer to an outgoing message becomes a success or failure event.
int NgnSipCallback::OnMessagingEvent(const MessagingEvent* e) {
    const SipMessage* message = e->getSipMessage();
    if (e->getType() == tsip_i_message) {
        if (e->getBaseSession()) {
            DISPATCH_ERROR("OnMessagingEvent", "Incoming message cannot contain non-null session");
            return 0;
        }
        if (!message || !message->getWrappedSipMessage()) {
            DISPATCH_ERROR("OnMessagingEvent", "Null Sip Message");
            return 0;
        }
        // Taking ownership lets the session live on after this event, which is needed because the
        // answer is given later from the main thread.
        std::unique_ptr<MessagingSession> taken(e->takeSessionOwnership());
        if (!taken) {
            DISPATCH_ERROR("OnMessagingEvent", "Failed to take session ownership");
            return 0;
        }
        MessagingSession* raw = taken.get();
        auto session =
            NgnMessagingSession::takeIncomingSessionWithSipStack(mService->getSipStack(), taken, message);
        if (!session) {
            raw->reject();
            DISPATCH_ERROR("OnMessagingEvent", "Failed to create NGN session base on messaging session");
            return 0;
        }
        // "f" and "c" are the compact SIP names of the From and Content-Type headers.
        const auto from = sipHeaderValue(message, "f");
        const auto encoding = sipHeaderValue(message, "content-transfer-encoding");
        const auto body = sipContent(message);
        // A message without a body is refused before its type is looked at, since the type may
        // have to be judged from the body.
        if (!body) {
            DISPATCH_ERROR("OnMessagingEvent", "Invalid MESSAGE");
            session->reject();
            return 0;
        }
        // A sender that names no type is read as MIME reads it, as plain text; what is not text is
        // refused, so that its sender does not show delivered what nobody can read.
        const auto contentType = incomingContentType(sipHeaderValue(message, "c"), *body);
        if (!contentType) {
            TSK_DEBUG_WARN("%sMESSAGE from %s without Content-Type and not text: refused", kSipCallbackTag,
                           from.value_or("?").c_str());
            ActionConfig config;
            config.setResponseLine(400, "Missing Content-Type");
            session->reject(&config);
            return 0;
        }
        // Compares the whole value without regard to case, as media type names are
        // case-insensitive.
        if (strcasecmp(contentType->c_str(), "application/vnd.3gpp.sms") == 0) {
            // Not delivered: tell the sender instead of pretending it arrived.
            tsk_system_log("%s3GPP SMS Not implemented yet\n", kSipCallbackTag);
            ActionConfig config;
            config.setResponseLine(415, "Unsupported Media Type");
            session->reject(&config);
            return 0;
        }
        auto args = std::make_shared<NgnMessagingEventArgs>(session->getId(), MESSAGING_EVENT_INCOMING,
                                                            phraseOf(e), bytesOf(*body));
        // Missing headers are stored as empty strings, so these five keys are present in each
        // incoming event. The "msgId" key below is different: it exists only when the sender gave
        // a non-empty id.
        args->putExtraWithKey("from", from.value_or(""));
        args->putExtraWithKey("username", NgnUriUtils::getUserName(from.value_or("")).value_or(""));
        args->putExtraWithKey("displayname", NgnUriUtils::getDisplayName(from).value_or(""));
        args->putExtraWithKey("contentType", *contentType);
        args->putExtraWithKey("contentTransferEncoding", encoding.value_or(""));
        // The sender's id of the message, which its receipts name.
        if (const auto msgId = sipHeaderValue(message, kMsgIdHeader); msgId && !msgId->empty())
            args->putExtraWithKey("msgId", *msgId);
        // Answered once stored: a message that could not be kept is refused, so that its sender shows
        // it failed instead of delivered. The session is held weakly: it keeps itself until its dialog
        // ends, and an event someone keeps must not keep it after.
        auto answer = std::make_shared<NgnIncomingMessageAnswer>(
            [weak = std::weak_ptr(session)](bool stored) {
                auto session = weak.lock();
                if (!session) return;
                if (stored) {
                    session->accept();
                    return;
                }
                tsk_system_warn("%sincoming message not stored: refused\n", kSipCallbackTag);
                ActionConfig config;
                config.setResponseLine(500, "Message Not Stored");
                session->reject(&config);
            },
            [weak = std::weak_ptr(session)] {
                auto session = weak.lock();
                if (!session) return;
                ActionConfig config;
                config.setResponseLine(403, "Refused");
                session->reject(&config);
            });
        args->setAnswer(answer);
        post(kNgnMessagingEventArgs_Name, args);
        // The observers have run by then (the main thread runs its calls in order).
        foundation::dispatchMain([answer] { answer->give(true); });
        return 0;
    }
    if (e->getType() == tsip_ao_message && e->getBaseSession() && message &&
        message->getWrappedSipMessage()) {
        const short code = effectiveCode(e);
        // Provisional answers decide nothing yet. After this, 202 gives a success and 404 a
        // failure, with 300 as the border.
        if (code < 200) return 0;
        // Delivered on a 2xx; refused (the peer is not there, say) it shows as failed.
        if (auto session = NgnMessagingSession::getSessionWithId(sessionIdOf(e))) session->answered(code);
        auto args = std::make_shared<NgnMessagingEventArgs>(
            sessionIdOf(e), code < 300 ? MESSAGING_EVENT_SUCCESS : MESSAGING_EVENT_FAILURE, phraseOf(e),
            foundation::Data());
        args->putExtraWithKey("from", sipHeaderValue(message, "f").value_or(""));
        post(kNgnMessagingEventArgs_Name, args);
    }
    return 0;
}

// Accepts an INFO that belongs to no session of ours and drops its content. The taken session is
// deleted on return.
int NgnSipCallback::OnInfoEvent(const InfoEvent* e) {
    if (e->getType() != tsip_i_info || e->getBaseSession()) return 0;
    std::unique_ptr<InfoSession> taken(e->takeSessionOwnership());
    if (taken) taken->accept();
    return 0;
}

// Handles both directions; the last argument of the posted event is false for an answer to our
// request and true for a request from the other side.
int NgnSipCallback::OnOptionsEvent(const OptionsEvent* e) {
    const SipMessage* message = e->getSipMessage();
    const bool hasMessage = message && message->getWrappedSipMessage();
    if (e->getType() == tsip_ao_options) {
        if (!hasMessage) return 0;
        // Stays unset when there is no body, so observers can tell that from a body that is empty.
        std::optional<foundation::Data> content;
        if (auto body = sipContent(message)) content = bytesOf(*body);
        post(kNgnOptionEventArgs_Name,
             std::make_shared<NgnOptionEventArgs>(content, sipHeaderValue(message, "X-Status"), false));
        return 0;
    }
    if (e->getType() != tsip_i_options) return 0;
    if (!e->getBaseSession()) {
        // Accepted before the message is examined, so the request is answered even if nothing
        // below applies.
        std::unique_ptr<OptionsSession> taken(e->takeSessionOwnership());
        if (taken) taken->accept();
    }
    if (!hasMessage) return 0;
    if (const auto replace = sipHeaderValue(message, "X-Replace")) {
        // Only the registrar may sign us out: anyone can reach our port.
        const auto stack = mService->getSipStack();
        if (!stack || !stack->isFromProxy(message)) {
            tsk_system_log("%sRegister replacement from another host than the proxy ignored\n",
                           kSipCallbackTag);
            return 0;
        }
        tsk_system_log("%sRegister replaced by %s\n", kSipCallbackTag, replace->c_str());
        // The registration session itself is not changed here; observers get the id 0 and a fixed
        // 400 and act on the event type.
        post(kNgnRegistrationEventArgs_Name,
             std::make_shared<NgnRegistrationEventArgs>(0, REGISTRATION_REPLACED, 400, ""));
        return 0;
    }
    std::optional<foundation::Data> content;
    if (auto body = sipContent(message)) content = bytesOf(*body);
    post(kNgnOptionEventArgs_Name,
         std::make_shared<NgnOptionEventArgs>(content, sipHeaderValue(message, "X-Status"), true));
    return 0;
}

// Nothing to do: publication progress and results are posted from the dialog events.
int NgnSipCallback::OnPublicationEvent(const PublicationEvent*) {
    return 0;
}

// Reads the extra headers of a 200 answer to REGISTER, and only for the session the service
// currently holds, so a late answer to an earlier registration cannot overwrite its values.
int NgnSipCallback::OnRegistrationEvent(const RegistrationEvent* e) {
    const SipMessage* message = e->getSipMessage();
    if (e->getType() != tsip_ao_register || !message || effectiveCode(e) != 200) return 0;
    auto regSession = mService->getSipRegSession();
    if (!regSession || regSession->getId() != sessionIdOf(e)) return 0;
    // Without the header the address becomes empty, which clears the one from an earlier
    // registration, unlike X-ID below.
    const std::string xWeb = sipHeaderValue(message, "X-Web").value_or("");
    regSession->setXWebUrl(xWeb);
    mService->setXWebUrl(xWeb);
    // An answer without X-ID keeps the id already known: an empty id would clear the friend list.
    if (const auto xId = sipHeaderValue(message, "X-ID"); xId && !xId->empty()) {
        regSession->setXXTARNId(*xId);
        NgnEngine::getInstance()->setXtarnID(*xId);
    }
    // A header that is present counts even when empty, and the second servers are then stored
    // under the configured realm. If it is absent, the tag is cleared in both places and the
    // stored servers are left alone.
    if (const auto xTag = sipHeaderValue(message, "X-Tag")) {
        regSession->setXTag(*xTag);
        mService->setXTag(*xTag);
        NgnEngine::getInstance()->putSecondServers(
            NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("NETWORK_REALM"),
            mService->getSecondServers());
    } else {
        regSession->setXTag("");
        mService->setXTag("");
    }
    return 0;
}

int NgnSipCallback::OnSubscriptionEvent(const SubscriptionEvent* e) {
    return NgnSubscriptionSession::dispatchSubscriptionEvent(e, mService);
}

// Registers again at once after the first error and with growing delays after the following ones,
// until a successful registration resets the count.
void NgnSipCallback::onRegistrationTransportError() {
    std::unique_lock lock(mRetryMutex);
    // Keeps the count before this error, so 0 means the first one. Errors that arrive while a
    // retry is pending are counted too and lengthen the next delay.
    const int errors = mTransportErrors++;
    if (errors == 0) {
        // The mutex is released before the call into the session, so that the retry state is not
        // locked while register_() runs.
        lock.unlock();
        if (auto regSession = mService->getSipRegSession()) regSession->register_();
        return;
    }
    if (mRetryAt) return; // one retry is pending already
    // The second error waits 1 << 0 = 1 s, the third 2 s, the fourth 4 s. From the eighth on the
    // exponent stays at 6, giving 64 s and keeping the shift from overflowing; kMaxRetryDelay caps
    // the result if it is lower.
    const auto delay =
        std::min<std::chrono::seconds>(std::chrono::seconds(1 << std::min(errors - 1, 6)), kMaxRetryDelay);
    mRetryAt = std::chrono::steady_clock::now() + delay;
    tsk_system_warn("%sTransport error on the registration, REGISTER again in %d s\n", kSipCallbackTag,
                    int(delay.count()));
    // The thread is started at the first delayed retry and then kept for later ones; the
    // notification wakes it if it is waiting without a deadline.
    if (!mRetryThread.joinable()) mRetryThread = std::thread(&NgnSipCallback::retryLoop, this);
    mRetryCondition.notify_all();
}

// Runs on the retry thread and holds the mutex except while waiting or registering. It sleeps
// without a limit when no retry is due, and otherwise until the deadline.
void NgnSipCallback::retryLoop() {
    std::unique_lock lock(mRetryMutex);
    while (!mStopping) {
        if (!mRetryAt) {
            mRetryCondition.wait(lock);
            continue;
        }
        // A wake-up before the deadline, by notification or without cause, goes back to the top,
        // where the stop flag and the deadline are read afresh.
        if (mRetryCondition.wait_until(lock, *mRetryAt) != std::cv_status::timeout) continue;
        // Cleared before the mutex is released, so that an error raised by the attempt below can
        // schedule the next retry instead of being taken for one already pending.
        mRetryAt.reset();
        lock.unlock();
        auto regSession = mService->getSipRegSession();
        // The registration may have succeeded or been released during the wait. In both cases
        // nothing is sent.
        if (regSession && !regSession->isConnected()) regSession->register_();
        lock.lock();
    }
}

} // namespace zavrel::engine
