/*
 * Gives the application a view of one kit event and the way from it to its own objects. Wrappers
 * are found through user data stored in the kit: on the session for a SipSession, on the stack for
 * a SipStack. A kit session without user data has no wrapper yet, and only then do the take
 * methods build one over it. Apart from those new sessions, what the getters return is borrowed
 * and must not be deleted by the caller.
 */
#include "kit/bindings/SipEvent.h"

#include "kit/bindings/CallSession.h"
#include "kit/bindings/SipSession.h"

SipEvent::SipEvent(const tsip_event_t* sipevent) : mEvent(sipevent) {
    // SipMessage takes its own reference. When the event carries no message the wrapper still
    // exists, and its header and content getters return null or 0.
    if (mEvent) mSipMessage = new SipMessage(mEvent->sipmessage.get());
}

SipEvent::~SipEvent() {
    delete mSipMessage;
}

short SipEvent::getCode() const {
    return mEvent ? mEvent->code : 0;
}
const char* SipEvent::getPhrase() const {
    return mEvent ? mEvent->phrase.c_str() : nullptr;
}

const SipSession* SipEvent::getBaseSession() const {
    // The user data is an untyped pointer, so it must have been stored as a SipSession pointer:
    // this cast cannot adjust the address of a derived class.
    return mEvent && mEvent->ss ? static_cast<const SipSession*>(tsip_ssession_get_userdata(mEvent->ss))
                                : nullptr;
}

SipStack* SipEvent::getStack() const {
    if (!mEvent) return nullptr;
    if (mEvent->ss)
        return const_cast<SipStack*>(
            static_cast<const SipStack*>(tsip_stack_get_userdata(tsip_ssession_get_stack(mEvent->ss))));
    // Without a session this is a stack event, whose own user data is the SipStack.
    return const_cast<SipStack*>(static_cast<const SipStack*>(mEvent->userdata));
}

bool SipEvent::canTakeOwnership(SipStack** stack) const {
    if (!mEvent || !mEvent->ss || tsip_ssession_get_userdata(mEvent->ss)) return false;
    *stack = getStack();
    return *stack != nullptr;
}

namespace {
template <typename Session> Session* takeOwnership(const tsip_event_t* e, SipStack* stack) {
    auto* session = new Session(stack, e->ss);
    // A constructor cannot return a failure, so an empty wrapped session tells of it; the unusable
    // wrapper is deleted here and not handed out.
    if (!session->getWrappedSession()) {
        delete session;
        return nullptr;
    }
    return session;
}
} // namespace

int InviteEvent::getType() const {
    return mEvent ? mEvent->subtype : 0;
}
twrap_media_type_t InviteEvent::getMediaType() const {
    if (!mEvent || !mEvent->ss) return twrap_media_none;
    const unsigned bits = tsip_ssession_get_mediatype(mEvent->ss);
    // Messaging wins over sound and picture: audio plus file gives twrap_media_msrp, not
    // twrap_media_audio.
    if (bits & (tsip_media_chat | tsip_media_file)) return twrap_media_msrp;
    const unsigned av = bits & (tsip_media_audio | tsip_media_video);
    if (av == (tsip_media_audio | tsip_media_video)) return twrap_media_audiovideo;
    if (av == tsip_media_audio) return twrap_media_audio;
    if (av == tsip_media_video) return twrap_media_video;
    return twrap_media_none;
}

const InviteSession* InviteEvent::getSession() const {
    // A session of another kind gives null here, not a wrongly typed pointer; the other getSession
    // methods work alike.
    return dynamic_cast<const InviteSession*>(getBaseSession());
}
CallSession* InviteEvent::takeCallSessionOwnership() const {
    SipStack* stack = nullptr;
    return canTakeOwnership(&stack) ? takeOwnership<CallSession>(mEvent, stack) : nullptr;
}

int MessagingEvent::getType() const {
    return mEvent ? mEvent->subtype : 0;
}
const MessagingSession* MessagingEvent::getSession() const {
    return dynamic_cast<const MessagingSession*>(getBaseSession());
}
MessagingSession* MessagingEvent::takeSessionOwnership() const {
    SipStack* stack = nullptr;
    return canTakeOwnership(&stack) ? takeOwnership<MessagingSession>(mEvent, stack) : nullptr;
}

int InfoEvent::getType() const {
    return mEvent ? mEvent->subtype : 0;
}
const InfoSession* InfoEvent::getSession() const {
    return dynamic_cast<const InfoSession*>(getBaseSession());
}
InfoSession* InfoEvent::takeSessionOwnership() const {
    SipStack* stack = nullptr;
    return canTakeOwnership(&stack) ? takeOwnership<InfoSession>(mEvent, stack) : nullptr;
}

int OptionsEvent::getType() const {
    return mEvent ? mEvent->subtype : 0;
}
const OptionsSession* OptionsEvent::getSession() const {
    return dynamic_cast<const OptionsSession*>(getBaseSession());
}
OptionsSession* OptionsEvent::takeSessionOwnership() const {
    SipStack* stack = nullptr;
    return canTakeOwnership(&stack) ? takeOwnership<OptionsSession>(mEvent, stack) : nullptr;
}

int PublicationEvent::getType() const {
    return mEvent ? mEvent->subtype : 0;
}

int RegistrationEvent::getType() const {
    return mEvent ? mEvent->subtype : 0;
}
const RegistrationSession* RegistrationEvent::getSession() const {
    return dynamic_cast<const RegistrationSession*>(getBaseSession());
}

int SubscriptionEvent::getType() const {
    return mEvent ? mEvent->subtype : 0;
}
const SubscriptionSession* SubscriptionEvent::getSession() const {
    return dynamic_cast<const SubscriptionSession*>(getBaseSession());
}
SubscriptionSession* SubscriptionEvent::takeSessionOwnership() const {
    SipStack* stack = nullptr;
    // The caller owns the new session, which may outlive the event.
    return canTakeOwnership(&stack) ? takeOwnership<SubscriptionSession>(mEvent, stack) : nullptr;
}
