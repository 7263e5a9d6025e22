// What the application implements to receive the stack's SIP events. Each event exists only for the
// duration of the call; the result is ignored.
#pragma once

class DialogEvent;
class StackEvent;
class InviteEvent;
class MessagingEvent;
class InfoEvent;
class OptionsEvent;
class PublicationEvent;
class RegistrationEvent;
class SubscriptionEvent;

class SipCallback {
public:
    SipCallback() = default;
    virtual ~SipCallback() = default;
    virtual int OnDialogEvent(const DialogEvent*) { return -1; }
    virtual int OnStackEvent(const StackEvent*) { return -1; }
    virtual int OnInviteEvent(const InviteEvent*) { return -1; }
    virtual int OnMessagingEvent(const MessagingEvent*) { return -1; }
    virtual int OnInfoEvent(const InfoEvent*) { return -1; }
    virtual int OnOptionsEvent(const OptionsEvent*) { return -1; }
    virtual int OnPublicationEvent(const PublicationEvent*) { return -1; }
    virtual int OnRegistrationEvent(const RegistrationEvent*) { return -1; }
    virtual int OnSubscriptionEvent(const SubscriptionEvent*) { return -1; }
};
