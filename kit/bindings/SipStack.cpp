/*
 * Owns one kit SIP stack and routes what the kit reports back into C++ objects. The constructor
 * brings up the network layer and creates the kit stack with the wrapper as its user data; the
 * setters then hand options to it through mHandle, and start() and stop() run it. Events return
 * through stack_callback(), which finds the SipStack again from that user data, locks it and calls
 * the SipCallback method for the event type. Log lines take a separate path, from the process-wide
 * debug hooks through debugForward() to the stack's DDebugCallback.
 */
#include "kit/bindings/SipStack.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <strings.h>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/bindings/DDebugCallback.h"
#include "kit/bindings/SipCallback.h"
#include "kit/bindings/SipEvent.h"
#include "kit/bindings/SipMessage.h"
#include "kit/net/tnet_dns.h"
#include "kit/net/tnet_types.h"
#include "kit/sip/tsip_api.h"

namespace {

// Points the kit's debug hooks at one stack, or clears them for null. There is one set of hooks
// for the process, so the stack installed last receives the log lines.
void installDebugHooks(const SipStack* stack) {
    // When clearing, the argument becomes null before the hooks do, so a line logged in between
    // reaches debugForward() with no stack and just gets -1.
    tsk_debug_set_arg_data(stack);
    tsk_debug_set_info_cb(stack ? &DDebugCallback::debug_info_cb : nullptr);
    tsk_debug_set_warn_cb(stack ? &DDebugCallback::debug_warn_cb : nullptr);
    tsk_debug_set_error_cb(stack ? &DDebugCallback::debug_error_cb : nullptr);
    tsk_debug_set_fatal_cb(stack ? &DDebugCallback::debug_fatal_cb : nullptr);
}

// The level is chosen by a member pointer, which lets the four hooks share this code. Gives the
// handler's own result, or -1 when there is no stack, no callback or no memory for the text.
int debugForward(const void* arg, int (DDebugCallback::*level)(const char*), const char* fmt, va_list ap) {
    const SipStack* stack = static_cast<const SipStack*>(arg);
    if (!stack || !stack->getDebugCallback()) return -1;
    char* message = nullptr;
    if (vasprintf(&message, fmt, ap) < 0) return -1;
    const int result = (stack->getDebugCallback()->*level)(message);
    // The text lives only for the duration of the handler call, so a handler that wants to keep it
    // has to copy it. It comes from vasprintf, hence plain free().
    free(message);
    return result;
}

// Event is deduced from the handler's parameter, so naming the SipCallback method also picks the
// wrapper class to build. That wrapper is a local object: handlers must not keep its address after
// they return. Their result is ignored.
template <typename Event>
void deliver(SipCallback* callback, const tsip_event_t* e, int (SipCallback::*handler)(const Event*)) {
    if (!callback) return;
    Event event(e);
    (callback->*handler)(&event);
}

// The kit calls this for every event of every stack.
int stack_callback(const tsip_event_t* sipevent) {
    if (!sipevent) {
        TSK_DEBUG_WARN("Null SIP event.");
        return -1;
    }
    // A stack event carries the SipStack directly as its user data. The others are traced from
    // their session to its kit stack, and from there to the user data given in the constructor.
    const SipStack* stack = nullptr;
    if (sipevent->type == tsip_event_stack && sipevent->userdata)
        stack = static_cast<const SipStack*>(sipevent->userdata);
    else if (sipevent->ss)
        stack = static_cast<const SipStack*>(tsip_stack_get_userdata(tsip_ssession_get_stack(sipevent->ss)));
    if (!stack) {
        TSK_DEBUG_WARN("Invalid SIP event (Stack is Null).");
        return -2;
    }
    // Held while the handler runs, which is what keeps the events of one stack from overlapping. A
    // slow handler therefore delays the stack's next events.
    stack->Lock();
    SipCallback* callback = stack->getCallback();
    switch (sipevent->type) {
    case tsip_event_invite:
        deliver(callback, sipevent, &SipCallback::OnInviteEvent);
        break;
    case tsip_event_message:
        deliver(callback, sipevent, &SipCallback::OnMessagingEvent);
        break;
    case tsip_event_info:
        deliver(callback, sipevent, &SipCallback::OnInfoEvent);
        break;
    case tsip_event_options:
        deliver(callback, sipevent, &SipCallback::OnOptionsEvent);
        break;
    case tsip_event_publish:
        deliver(callback, sipevent, &SipCallback::OnPublicationEvent);
        break;
    case tsip_event_register:
        deliver(callback, sipevent, &SipCallback::OnRegistrationEvent);
        break;
    case tsip_event_subscribe:
        deliver(callback, sipevent, &SipCallback::OnSubscriptionEvent);
        break;
    case tsip_event_dialog:
        deliver(callback, sipevent, &SipCallback::OnDialogEvent);
        break;
    case tsip_event_stack:
        deliver(callback, sipevent, &SipCallback::OnStackEvent);
        break;
    default:
        TSK_DEBUG_WARN("%d not supported as SIP event.", (int)sipevent->type);
        // This return bypasses the UnLock() after the switch, so the lock has to be released here
        // or the stack would stay locked.
        stack->UnLock();
        return -3;
    }
    stack->UnLock();
    return 0;
}

} // namespace

// Defines one hook per debug level. A variadic function cannot pass its "..." on, so the arguments
// travel as a va_list, and the result is kept in r because va_end has to run before the return.
#define TWRAP_DEBUG_SINK(NAME, LEVEL)                                                                        \
    int DDebugCallback::NAME(const void* arg, const char* fmt, ...) {                                        \
        va_list ap;                                                                                          \
        va_start(ap, fmt);                                                                                   \
        const int r = debugForward(arg, &DDebugCallback::LEVEL, fmt, ap);                                    \
        va_end(ap);                                                                                          \
        return r;                                                                                            \
    }
TWRAP_DEBUG_SINK(debug_info_cb, OnDebugInfo)
TWRAP_DEBUG_SINK(debug_warn_cb, OnDebugWarn)
TWRAP_DEBUG_SINK(debug_error_cb, OnDebugError)
TWRAP_DEBUG_SINK(debug_fatal_cb, OnDebugFatal)

unsigned twrap_get_native_media_type(twrap_media_type_t type) {
    // The interface's types are plain numbers while the kit's are bits to be combined: 3 gives the
    // audio and video bits together, 4 the chat and file bits. 0 and unknown values such as 9 end
    // in the default.
    switch (type) {
    case twrap_media_audio:
        return tsip_media_audio;
    case twrap_media_video:
        return tsip_media_video;
    case twrap_media_audiovideo:
        return tsip_media_audio | tsip_media_video;
    case twrap_media_msrp:
        return tsip_media_chat | tsip_media_file;
    default:
        return tsip_media_none;
    }
}

// A failure does not throw: mHandle stays null, and the creator has to ask isValid().
SipStack::SipStack(SipCallback* callback, const char* realm_uri, const char* impi_uri, const char* impu_uri,
                   DDebugCallback* debug_callback)
    : mCallback(callback) {
    // Set first, so that errors logged by initialize() and by the stack's creation already reach
    // the callback.
    if (debug_callback) setDebugCallback(debug_callback);
    if (!initialize()) return;
    // The user data must be this very pointer, because stack_callback() casts it straight back to
    // a SipStack.
    mHandle =
        tsip_stack_create(&stack_callback, realm_uri, impi_uri, impu_uri, TSIP_STACK_SET_LOCAL_IP(nullptr),
                          TSIP_STACK_SET_USERDATA(this), TSIP_STACK_SET_NULL());
}

SipStack::~SipStack() {
    if (mHandle) {
        // Stopped before the reference is dropped, while the user data still points at a live
        // object.
        tsip_stack_stop(mHandle);
        tsk_object_unref(mHandle);
        mHandle = nullptr;
    }
}

bool SipStack::initialize() {
    // Shared by all stacks and set only after a success, so a failed tnet_startup() is tried again
    // when the next stack is made.
    static std::atomic<bool> initialized{false};
    if (initialized) return true;
    if (const int ret = tnet_startup(); ret != 0) {
        TSK_DEBUG_ERROR("tnet_startup failed with error code=%d", ret);
        return false;
    }
    initialized = true;
    return true;
}

bool SipStack::start() {
    return tsip_stack_start(mHandle) == 0;
}
bool SipStack::stop() {
    return tsip_stack_stop(mHandle) == 0;
}

bool SipStack::setDebugCallback(DDebugCallback* callback) {
    // Taken off the hooks before it is forgotten (the hooks wait for lines being written), so a stack
    // stopping on another thread never logs through a callback its owner is destroying.
    if (!callback) installDebugHooks(nullptr);
    mDebugCallback = callback;
    // Comes after the assignment above, since debugForward() reads the callback through the stack
    // and drops lines while it is null.
    if (callback) installDebugHooks(this);
    return true;
}

char* SipStack::getPreferredIdentity() {
    tsip_uri_t* uri = mHandle ? tsip_stack_get_preferred_id(mHandle) : nullptr;
    if (!uri) return nullptr;
    char* text = tsip_uri_tostring(uri, false, false);
    // The kit hands out a counted reference, which is returned here. The text is an allocation of
    // its own and outlives it.
    tsk_object_unref(uri);
    return text;
}

// A null message, or a stack that was never created, counts as not from the proxy.
bool SipStack::isFromProxy(const SipMessage* message) const {
    return mHandle && message && tsip_stack_message_from_proxy(mHandle, message->getWrappedSipMessage());
}

// Like the setters that follow, passes one option and then TSIP_STACK_SET_NULL(), which ends the
// variadic list and must stay last.
bool SipStack::setRealm(const char* realm_uri) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_REALM(realm_uri), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setIMPI(const char* impi) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_IMPI(impi), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setIMPU(const char* impu_uri) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_IMPU(impu_uri), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setPassword(const char* password) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_PASSWORD(password), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setAMF(const char* amf) {
    // Read in base 16 with or without a prefix: "8000" and "0x8000" both give 32768. Null gives 0,
    // and the cast keeps the low 16 bits.
    const uint16_t value = amf ? (uint16_t)std::strtoul(amf, nullptr, 16) : 0;
    return tsip_stack_set(mHandle, TSIP_STACK_SET_IMS_AKA_AMF(value), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setOperatorId(const char* operator_id) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_IMS_AKA_OPERATOR_ID(operator_id), TSIP_STACK_SET_NULL()) ==
           0;
}
bool SipStack::setProxyCSCF(const char* fqdn, unsigned short port, const char* transport,
                            const char* ipversion) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_PROXY_CSCF(fqdn, port, transport, ipversion),
                          TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setLocalIP(const char* ip) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_LOCAL_IP(ip), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setLocalPort(unsigned short port) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_LOCAL_PORT(port), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setEarlyIMS(bool enabled) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_EARLY_IMS(enabled), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::addHeader(const char* name, const char* value) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_HEADER(name, value), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::removeHeader(const char* name) {
    return tsip_stack_set(mHandle, TSIP_STACK_UNSET_HEADER(name), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::addDnsServer(const char* ip) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_DNS_SERVER(ip), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setDnsDiscovery(bool enabled) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_DISCOVERY_NAPTR(enabled), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setAoR(const char* ip, int port) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_AOR(ip, port), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setSigCompParams(unsigned dms, unsigned sms, unsigned cpb, bool enablePresDict) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_SIGCOMP(dms, sms, cpb, enablePresDict),
                          TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::addSigCompCompartment(const char* compId) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_SIGCOMP_NEW_COMPARTMENT(compId), TSIP_STACK_SET_NULL()) ==
           0;
}
bool SipStack::setSTUNServer(const char* ip, unsigned short port) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_STUN_SERVER(ip, port), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setSTUNCred(const char* login, const char* password) {
    return tsip_stack_set(mHandle, TSIP_STACK_SET_STUN_CRED(login, password), TSIP_STACK_SET_NULL()) == 0;
}
bool SipStack::setSSLCertificates(const char* privKey, const char* pubKey, const char* caKey) {
    // The order is reversed on the way: the method takes private key, public key, CA, while the
    // option takes CA, public key, private key. All are strings, so the compiler would not notice
    // a mix-up.
    return tsip_stack_set(mHandle, TSIP_STACK_SET_TLS_CERTS(caKey, pubKey, privKey), TSIP_STACK_SET_NULL()) ==
           0;
}

char* SipStack::dnsENUM(const char* service, const char* e164num, const char* domain) {
    tnet_dns_ctx_t* dnsctx = mHandle ? tsip_stack_get_dnsctx(mHandle) : nullptr;
    if (!dnsctx) {
        TSK_DEBUG_ERROR("No DNS Context could be found");
        return nullptr;
    }
    char* uri = tnet_dns_enum_2(dnsctx, service, e164num, domain);
    if (!uri) TSK_DEBUG_ERROR("ENUM(%s) failed", e164num);
    // The DNS context is a counted reference too, released whether or not the lookup found
    // something.
    tsk_object_unref(dnsctx);
    return uri;
}

char* SipStack::dnsNaptrSrv(const char* domain, const char* service, unsigned short* OUTPUT) {
    // Cleared before anything can fail, so an early return leaves port 0. OUTPUT may be null when
    // the caller does not need the port.
    if (OUTPUT) *OUTPUT = 0;
    tnet_dns_ctx_t* dnsctx = mHandle ? tsip_stack_get_dnsctx(mHandle) : nullptr;
    if (!dnsctx) {
        TSK_DEBUG_ERROR("No DNS Context could be found");
        return nullptr;
    }
    char* host = nullptr;
    tnet_port_t port = 0;
    // The lookup writes to a local port, which is copied out only when it reports success.
    if (tnet_dns_query_naptr_srv(dnsctx, domain, service, &host, &port) == 0 && OUTPUT) *OUTPUT = port;
    tsk_object_unref(dnsctx);
    return host;
}

// Works like dnsNaptrSrv() but skips the NAPTR step. There is no domain parameter, so service has
// to be the full SRV name.
char* SipStack::dnsSrv(const char* service, unsigned short* OUTPUT) {
    if (OUTPUT) *OUTPUT = 0;
    tnet_dns_ctx_t* dnsctx = mHandle ? tsip_stack_get_dnsctx(mHandle) : nullptr;
    if (!dnsctx) {
        TSK_DEBUG_ERROR("No DNS Context could be found");
        return nullptr;
    }
    char* host = nullptr;
    tnet_port_t port = 0;
    if (tnet_dns_query_srv(dnsctx, service, &host, &port) == 0 && OUTPUT) *OUTPUT = port;
    tsk_object_unref(dnsctx);
    return host;
}

// The interval comes in seconds and is stored in milliseconds: 30 becomes 30000. It is widened
// before the multiplication because 3000000 seconds would give 3000000000, too large for a 32-bit
// int. The key's case does not matter.
bool SipStack::setValue(const char* key, int value) {
    TSK_DEBUG_INFO("*INFO: Set value %s to %d\n", key ? key : "(null)", value);
    // The REGISTER dialogs made from now on read the interval from the SIP stack's own default.
    if (key && strcasecmp(key, "KeepAlivesInterval") == 0)
        tsip_api_register_set_default_keepalive(int64_t(value) * 1000);
    // Also reached for a null or unknown key, so true does not mean that a setting was applied.
    return true;
}

int64_t SipStack::getKeepAlivesIntervalMs() {
    return tsip_api_register_get_default_keepalive();
}
