/*
 * Wraps kit SIP sessions and turns the kit's status codes into bools, true meaning that the kit
 * returned 0. A constructor either creates a kit session or takes over one that the kit already
 * opened, and the wrapper then holds it in mHandle. The setters of the base class change that
 * session, and the request methods of the derived classes act on the same handle, so a setting has
 * to be made before the request that should carry it. The destructor detaches the wrapper and then
 * drops its reference.
 */
#include "kit/bindings/SipSession.h"

#include "kit/base/tsk_debug.h"

// A null stack is passed on as a null stack handle instead of being dereferenced. The stack itself
// is only borrowed: the destructor does not release it.
SipSession::SipSession(SipStack* stack) {
    mHandle = tsip_ssession_create(stack ? stack->getHandle() : nullptr, TSIP_SSESSION_SET_USERDATA(this),
                                   TSIP_SSESSION_SET_NULL());
    tsip_ssession_set(mHandle, TSIP_SSESSION_SET_USERDATA(this), TSIP_SSESSION_SET_NULL());
    mStack = stack;
}

SipSession::SipSession(SipStack* stack, tsip_ssession_handle_t* handle) {
    init(stack, handle);
}

// On a null handle or a refused ownership, mHandle and mStack keep their null defaults and nothing
// is thrown, so the creator learns of the failure from getWrappedSession() returning null.
void SipSession::init(SipStack* stack, tsip_ssession_handle_t* handle) {
    if (!handle || tsip_ssession_take_ownership(handle) != 0) {
        TSK_DEBUG_ERROR("Failed to take ownership");
        return;
    }
    // Stored only once ownership is taken, because the destructor unrefs whatever mHandle holds.
    // Storing it earlier would release a reference this object never received.
    mHandle = handle;
    tsip_ssession_set(mHandle, TSIP_SSESSION_SET_USERDATA(this), TSIP_SSESSION_SET_NULL());
    mStack = stack;
}

SipSession::~SipSession() {
    if (!mHandle) return;
    // Cleared before the unref, which need not be the last one: if the kit still holds the
    // session, a later event must not find a pointer to a deleted wrapper.
    tsip_ssession_set(mHandle, TSIP_SSESSION_SET_USERDATA(nullptr), TSIP_SSESSION_SET_NULL());
    tsk_object_unref(mHandle);
    mHandle = nullptr;
}

// The option list is variadic and is read up to TSIP_SSESSION_SET_NULL(), so that entry has to
// stay last here and in the setters below.
bool SipSession::addHeader(const char* name, const char* value) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_SET_HEADER(name, value), TSIP_SSESSION_SET_NULL()) == 0;
}
bool SipSession::removeHeader(const char* name) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_UNSET_HEADER(name), TSIP_SSESSION_SET_NULL()) == 0;
}
bool SipSession::addCaps(const char* name, const char* value) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_SET_CAPS(name, value), TSIP_SSESSION_SET_NULL()) == 0;
}
// A capability without a value takes the same path as one with a value, with nullptr in its place.
bool SipSession::addCaps(const char* name) {
    return addCaps(name, nullptr);
}
bool SipSession::removeCaps(const char* name) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_UNSET_CAPS(name), TSIP_SSESSION_SET_NULL()) == 0;
}
bool SipSession::setExpires(unsigned expires) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_SET_EXPIRES(expires), TSIP_SSESSION_SET_NULL()) == 0;
}
// The text goes to the kit as it is; SipUri::isValid() is not consulted here or in setToUri().
bool SipSession::setFromUri(const char* fromUriString) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_SET_FROM_STR(fromUriString), TSIP_SSESSION_SET_NULL()) ==
           0;
}
bool SipSession::setToUri(const char* toUriString) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_SET_TO_STR(toUriString), TSIP_SSESSION_SET_NULL()) == 0;
}
bool SipSession::setSilentHangup(bool silent) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_SET_SILENT_HANGUP(silent), TSIP_SSESSION_SET_NULL()) == 0;
}
bool SipSession::addSigCompCompartment(const char* compId) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_SET_SIGCOMP_COMPARTMENT(compId),
                             TSIP_SSESSION_SET_NULL()) == 0;
}
// Unlike addSigCompCompartment(), this takes no id, since the unset option names no compartment.
bool SipSession::removeSigCompCompartment() {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_UNSET_SIGCOMP_COMPARTMENT(), TSIP_SSESSION_SET_NULL()) ==
           0;
}
// actionOf() maps a null config to a null action handle, which is what lets callers leave the
// configuration out here and in the methods below.
bool SipSession::config(const ActionConfig* config) {
    return tsip_api_common_config(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}
uint64_t SipSession::getId() const {
    return tsip_ssession_get_id(mHandle);
}

RegistrationSession::RegistrationSession(SipStack* stack) : SipSession(stack) {}
// True only says that the kit call returned 0. The registrar's answer comes later, as a register
// event. The trailing underscore is needed because register is a C++ keyword.
bool RegistrationSession::register_(const ActionConfig* config) {
    return tsip_api_register_send_register(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                           TSIP_ACTION_SET_NULL()) == 0;
}
bool RegistrationSession::unRegister(const ActionConfig* config) {
    return tsip_api_register_send_unregister(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                             TSIP_ACTION_SET_NULL()) == 0;
}

MessagingSession::MessagingSession(SipStack* stack) : SipSession(stack) {}
MessagingSession::MessagingSession(SipStack* stack, tsip_ssession_handle_t* handle)
    : SipSession(stack, handle) {}
bool MessagingSession::send(const void* payload, unsigned len, const ActionConfig* config) {
    // A body needs both a pointer and a length: send(text, 0) and send(nullptr, 5) both skip this
    // branch.
    if (payload && len)
        return tsip_api_message_send_message(mHandle, TSIP_ACTION_SET_PAYLOAD(payload, len),
                                             TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                             TSIP_ACTION_SET_NULL()) == 0;
    return tsip_api_message_send_message(mHandle, TSIP_ACTION_SET_NULL()) == 0;
}
// The same kit call accepts messages, INFO, OPTIONS and subscriptions; what is being accepted
// follows from the session behind mHandle.
bool MessagingSession::accept(const ActionConfig* config) {
    return tsip_api_common_accept(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}
bool MessagingSession::reject(const ActionConfig* config) {
    return tsip_api_common_reject(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}

// The only constructor takes over an existing kit session, so this class answers INFO requests and
// does not start them.
InfoSession::InfoSession(SipStack* stack, tsip_ssession_handle_t* handle) : SipSession(stack, handle) {}
bool InfoSession::accept(const ActionConfig* config) {
    return tsip_api_common_accept(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}

OptionsSession::OptionsSession(SipStack* stack) : SipSession(stack) {}
OptionsSession::OptionsSession(SipStack* stack, tsip_ssession_handle_t* handle) : SipSession(stack, handle) {}
bool OptionsSession::send(const ActionConfig* config) {
    return tsip_api_options_send_options(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                         TSIP_ACTION_SET_NULL()) == 0;
}
bool OptionsSession::accept(const ActionConfig* config) {
    return tsip_api_common_accept(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}
bool OptionsSession::reject(const ActionConfig* config) {
    return tsip_api_common_reject(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}

PublicationSession::PublicationSession(SipStack* stack) : SipSession(stack) {}
bool PublicationSession::publish(const void* payload, unsigned len, const ActionConfig* config) {
    if (payload && len)
        return tsip_api_publish_send_publish(mHandle, TSIP_ACTION_SET_PAYLOAD(payload, len),
                                             TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                             TSIP_ACTION_SET_NULL()) == 0;
    // Reached with a null payload or a zero length. The PUBLISH then has no body but still carries
    // the configuration.
    return tsip_api_publish_send_publish(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                         TSIP_ACTION_SET_NULL()) == 0;
}
bool PublicationSession::unPublish(const ActionConfig* config) {
    return tsip_api_publish_send_unpublish(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                           TSIP_ACTION_SET_NULL()) == 0;
}

SubscriptionSession::SubscriptionSession(SipStack* stack) : SipSession(stack) {}
SubscriptionSession::SubscriptionSession(SipStack* stack, tsip_ssession_handle_t* handle)
    : SipSession(stack, handle) {}
// There is no ActionConfig parameter, so headers and expiry for the SUBSCRIBE have to be set on
// the session first, with addHeader() and setExpires().
bool SubscriptionSession::subscribe() {
    return tsip_api_subscribe_send_subscribe(mHandle, TSIP_ACTION_SET_NULL()) == 0;
}
bool SubscriptionSession::unSubscribe() {
    return tsip_api_subscribe_send_unsubscribe(mHandle, TSIP_ACTION_SET_NULL()) == 0;
}
bool SubscriptionSession::accept(const ActionConfig* config) {
    return tsip_api_common_accept(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}
bool SubscriptionSession::reject(const ActionConfig* config) {
    return tsip_api_common_reject(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}
bool SubscriptionSession::notify(const void* payload, unsigned len, const ActionConfig* config) {
    // The length is passed on only together with bytes, so notify(buffer, 0) sends a NOTIFY
    // without a body through the second call.
    if (payload && len)
        return tsip_api_subscribe_send_notify(mHandle, TSIP_ACTION_SET_PAYLOAD(payload, len),
                                              TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                              TSIP_ACTION_SET_NULL()) == 0;
    return tsip_api_subscribe_send_notify(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                          TSIP_ACTION_SET_NULL()) == 0;
}
