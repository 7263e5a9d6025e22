// Read-only wrappers of the kit's SIP events, handed to SipCallback for the duration of one call.
#pragma once

#include "kit/bindings/SipMessage.h"
#include "kit/bindings/SipStack.h"

class SipSession;
class InviteSession;
class CallSession;
class MessagingSession;
class InfoSession;
class OptionsSession;
class RegistrationSession;
class SubscriptionSession;

class SipEvent {
public:
    explicit SipEvent(const tsip_event_t* sipevent);
    virtual ~SipEvent();
    SipEvent(const SipEvent&) = delete;
    SipEvent& operator=(const SipEvent&) = delete;

    short getCode() const;
    const char* getPhrase() const;
    // The application's wrapper of the event's kit session, or null.
    const SipSession* getBaseSession() const;
    const SipMessage* getSipMessage() const { return mSipMessage; }
    // The SipStack of the event's kit session (or of a stack event), or null.
    SipStack* getStack() const;
    const tsip_event_t* getWrappedEvent() const { return mEvent; }

protected:
    // The kit session of an incoming request that nobody owns yet, with the stack to build on.
    bool canTakeOwnership(SipStack** stack) const;

    const tsip_event_t* mEvent;
    SipMessage* mSipMessage = nullptr;
};

class DialogEvent : public SipEvent {
public:
    using SipEvent::SipEvent;
};

class StackEvent : public SipEvent {
public:
    using SipEvent::SipEvent;
};

class InviteEvent : public SipEvent {
public:
    using SipEvent::SipEvent;
    int getType() const;
    // 4 for chat or file, else 1 audio, 2 video, 3 both; 0 otherwise.
    twrap_media_type_t getMediaType() const;
    const InviteSession* getSession() const;
    // A new CallSession over the incoming call's kit session, owned by the caller; null when the event
    // has no kit session, a wrapper owns it already (a second call for the same event) or no stack.
    CallSession* takeCallSessionOwnership() const;
};

class MessagingEvent : public SipEvent {
public:
    using SipEvent::SipEvent;
    int getType() const;
    const MessagingSession* getSession() const;
    // A new session over the incoming request's kit session, owned by the caller; null when not possible.
    MessagingSession* takeSessionOwnership() const;
};

class InfoEvent : public SipEvent {
public:
    using SipEvent::SipEvent;
    int getType() const;
    const InfoSession* getSession() const;
    InfoSession* takeSessionOwnership() const;
};

class OptionsEvent : public SipEvent {
public:
    using SipEvent::SipEvent;
    int getType() const;
    const OptionsSession* getSession() const;
    OptionsSession* takeSessionOwnership() const;
};

class PublicationEvent : public SipEvent {
public:
    using SipEvent::SipEvent;
    int getType() const;
};

class RegistrationEvent : public SipEvent {
public:
    using SipEvent::SipEvent;
    int getType() const;
    const RegistrationSession* getSession() const;
};

class SubscriptionEvent : public SipEvent {
public:
    using SipEvent::SipEvent;
    int getType() const;
    const SubscriptionSession* getSession() const;
    SubscriptionSession* takeSessionOwnership() const;
};
