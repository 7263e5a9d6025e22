// The call interface's sessions: the base every SIP session is made of, the registration, and the
// sessions of the other non-INVITE methods. Each wrapper is its kit session's user data, which is how
// events find it; deleting it detaches it from the kit session first.
#pragma once

#include <cstdint>

#include "kit/bindings/ActionConfig.h"
#include "kit/bindings/SipStack.h"

class SipSession {
public:
    // A session the application starts.
    explicit SipSession(SipStack* stack);
    virtual ~SipSession();
    SipSession(const SipSession&) = delete;
    SipSession& operator=(const SipSession&) = delete;

    bool addHeader(const char* name, const char* value);
    bool removeHeader(const char* name);
    bool addCaps(const char* name, const char* value);
    bool addCaps(const char* name);
    bool removeCaps(const char* name);
    bool setExpires(unsigned expires);
    bool setFromUri(const char* fromUriString);
    bool setToUri(const char* toUriString);
    bool setSilentHangup(bool silent);
    bool addSigCompCompartment(const char* compId);
    bool removeSigCompCompartment();
    // Passes the configuration's headers to the session's dialog.
    bool config(const ActionConfig* config);
    // The kit session id; 0 without a kit session.
    uint64_t getId() const;
    const SipStack* getStack() const { return mStack; }
    const tsip_ssession_handle_t* getWrappedSession() const { return mHandle; }

protected:
    // A session the network opened: takes the kit session's ownership.
    SipSession(SipStack* stack, tsip_ssession_handle_t* handle);
    // The kit option list of an ActionConfig, or none.
    static const tsip_action_t* actionOf(const ActionConfig* config) {
        return config ? config->getHandle() : nullptr;
    }

    tsip_ssession_handle_t* mHandle = nullptr;
    SipStack* mStack = nullptr;

private:
    void init(SipStack* stack, tsip_ssession_handle_t* handle);
};

class RegistrationSession : public SipSession {
public:
    explicit RegistrationSession(SipStack* stack);
    bool register_(const ActionConfig* config = nullptr);
    bool unRegister(const ActionConfig* config = nullptr);
};

class MessagingSession : public SipSession {
public:
    explicit MessagingSession(SipStack* stack);
    MessagingSession(SipStack* stack, tsip_ssession_handle_t* handle);
    // With a payload of non-zero length: the payload and the configuration; else neither.
    bool send(const void* payload, unsigned len, const ActionConfig* config = nullptr);
    bool accept(const ActionConfig* config = nullptr);
    bool reject(const ActionConfig* config = nullptr);
};

class InfoSession : public SipSession {
public:
    InfoSession(SipStack* stack, tsip_ssession_handle_t* handle);
    bool accept(const ActionConfig* config = nullptr);
};

class OptionsSession : public SipSession {
public:
    explicit OptionsSession(SipStack* stack);
    OptionsSession(SipStack* stack, tsip_ssession_handle_t* handle);
    bool send(const ActionConfig* config = nullptr);
    bool accept(const ActionConfig* config = nullptr);
    bool reject(const ActionConfig* config = nullptr);
};

class PublicationSession : public SipSession {
public:
    explicit PublicationSession(SipStack* stack);
    // With a payload: the payload (and the configuration's headers with it); else the configuration.
    bool publish(const void* payload, unsigned len, const ActionConfig* config = nullptr);
    bool unPublish(const ActionConfig* config = nullptr);
};

class SubscriptionSession : public SipSession {
public:
    explicit SubscriptionSession(SipStack* stack);
    SubscriptionSession(SipStack* stack, tsip_ssession_handle_t* handle);
    bool subscribe();
    bool unSubscribe();
    bool accept(const ActionConfig* config = nullptr);
    bool reject(const ActionConfig* config = nullptr);
    // With a payload of non-zero length: the payload and the configuration; else the configuration.
    bool notify(const void* payload, unsigned len, const ActionConfig* config = nullptr);
};
