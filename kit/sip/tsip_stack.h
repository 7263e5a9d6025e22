// The SIP stack: settings, start and stop, and the one event stream to the application's callback.
// Every function may be called from any thread, including from inside the callback.
#pragma once

#include "kit/sip/tsip_event.h"
#include "kit/sip/tsip_uri.h"

typedef struct tsip_stack_s tsip_stack_t;
typedef tsip_stack_t tsip_stack_handle_t;

typedef enum tsip_stack_param_type_e {
    tsip_pname_null = 0,
    tsip_pname_realm,       // const char* URI ("sip:example.com")
    tsip_pname_impi,        // const char*
    tsip_pname_impu,        // const char* URI
    tsip_pname_password,    // const char*
    tsip_pname_amf,         // unsigned (16 bits)
    tsip_pname_operator_id, // const char*
    tsip_pname_proxy_cscf,  // const char* host, unsigned port, const char* transport, const char* ip version
    tsip_pname_local_ip,    // const char* (null: any)
    tsip_pname_local_port,  // unsigned
    tsip_pname_early_ims,   // int (bool)
    tsip_pname_header,      // const char* name, const char* value (null value removes)
    tsip_pname_dnsserver,   // const char* IP
    tsip_pname_discovery_naptr, // int (bool)
    tsip_pname_aor,             // const char* IP, unsigned port
    tsip_pname_sigcomp,         // unsigned dms, unsigned sms, unsigned cpb, int presence dictionary (bool)
    tsip_pname_sigcomp_comp,    // const char* compartment id
    tsip_pname_stun_server,     // const char* IP, unsigned port
    tsip_pname_stun_cred,       // const char* login, const char* password
    tsip_pname_tls_certs,  // const char* CA, const char* public key (certificate), const char* private key
    tsip_pname_userdata,   // const void*
    tsip_pname_ipsec,      // int (bool)
    tsip_pname_ims_aka,    // int (bool)
    tsip_pname_user_agent, // const char*
} tsip_stack_param_type_t;

#define TSIP_STACK_SET_REALM(URI) tsip_pname_realm, (const char*)(URI)
#define TSIP_STACK_SET_IMPI(IMPI) tsip_pname_impi, (const char*)(IMPI)
#define TSIP_STACK_SET_IMPU(URI) tsip_pname_impu, (const char*)(URI)
#define TSIP_STACK_SET_PASSWORD(PASSWORD) tsip_pname_password, (const char*)(PASSWORD)
#define TSIP_STACK_SET_IMS_AKA_AMF(AMF) tsip_pname_amf, (unsigned)(AMF)
#define TSIP_STACK_SET_IMS_AKA_OPERATOR_ID(ID) tsip_pname_operator_id, (const char*)(ID)
#define TSIP_STACK_SET_PROXY_CSCF(HOST, PORT, TRANSPORT, IPVERSION)                                          \
    tsip_pname_proxy_cscf, (const char*)(HOST), (unsigned)(PORT), (const char*)(TRANSPORT),                  \
        (const char*)(IPVERSION)
#define TSIP_STACK_SET_LOCAL_IP(IP) tsip_pname_local_ip, (const char*)(IP)
#define TSIP_STACK_SET_LOCAL_PORT(PORT) tsip_pname_local_port, (unsigned)(PORT)
#define TSIP_STACK_SET_EARLY_IMS(ENABLED) tsip_pname_early_ims, (int)(ENABLED)
#define TSIP_STACK_SET_HEADER(NAME, VALUE) tsip_pname_header, (const char*)(NAME), (const char*)(VALUE)
#define TSIP_STACK_UNSET_HEADER(NAME) TSIP_STACK_SET_HEADER(NAME, nullptr)
#define TSIP_STACK_SET_DNS_SERVER(IP) tsip_pname_dnsserver, (const char*)(IP)
#define TSIP_STACK_SET_DISCOVERY_NAPTR(ENABLED) tsip_pname_discovery_naptr, (int)(ENABLED)
#define TSIP_STACK_SET_AOR(IP, PORT) tsip_pname_aor, (const char*)(IP), (unsigned)(PORT)
#define TSIP_STACK_SET_SIGCOMP(DMS, SMS, CPB, PRES_DICT)                                                     \
    tsip_pname_sigcomp, (unsigned)(DMS), (unsigned)(SMS), (unsigned)(CPB), (int)(PRES_DICT)
#define TSIP_STACK_SET_SIGCOMP_NEW_COMPARTMENT(ID) tsip_pname_sigcomp_comp, (const char*)(ID)
#define TSIP_STACK_SET_STUN_SERVER(IP, PORT) tsip_pname_stun_server, (const char*)(IP), (unsigned)(PORT)
#define TSIP_STACK_SET_STUN_CRED(LOGIN, PASSWORD)                                                            \
    tsip_pname_stun_cred, (const char*)(LOGIN), (const char*)(PASSWORD)
#define TSIP_STACK_SET_TLS_CERTS(CA, PBK, PVK)                                                               \
    tsip_pname_tls_certs, (const char*)(CA), (const char*)(PBK), (const char*)(PVK)
#define TSIP_STACK_SET_USERDATA(DATA) tsip_pname_userdata, (const void*)(DATA)
#define TSIP_STACK_SET_IPSEC(ENABLED) tsip_pname_ipsec, (int)(ENABLED)
#define TSIP_STACK_SET_IMS_AKA(ENABLED) tsip_pname_ims_aka, (int)(ENABLED)
#define TSIP_STACK_SET_USER_AGENT(UA) tsip_pname_user_agent, (const char*)(UA)
#define TSIP_STACK_SET_NULL() tsip_pname_null

// A new stack. realm, impi and impu may be null and set later; the settings that follow end with
// TSIP_STACK_SET_NULL(). The caller owns the reference (tsk_object_unref stops the stack first). Null on a
// bad setting (logged).
tsip_stack_handle_t* tsip_stack_create(tsip_stack_callback_f callback, const char* realm_uri,
                                       const char* impi_uri, const char* impu_uri, ...);
// 0, or -1 for a null stack, an unknown setting or a value that does not parse (logged).
int tsip_stack_set(tsip_stack_handle_t* self, ...);
// Opens the transports and starts the event thread; raises 950 (or 952 with the reason). 0 or -1.
int tsip_stack_start(tsip_stack_handle_t* self);
// Unregisters what is registered, waits (bounded) for the final responses, closes everything and raises
// 951. 0 (also when not started) or -1.
int tsip_stack_stop(tsip_stack_handle_t* self);
bool tsip_stack_is_started(const tsip_stack_handle_t* self);
const void* tsip_stack_get_userdata(const tsip_stack_handle_t* self);
// The identity the registrar gave (first P-Associated-URI of the last 2xx to REGISTER), else the IMPU. A
// new URI the caller releases, or null.
tsip_uri_t* tsip_stack_get_preferred_id(tsip_stack_handle_t* self);
// The stack's DNS context (a new reference the caller releases), or null.
struct tnet_dns_ctx_s* tsip_stack_get_dnsctx(tsip_stack_handle_t* self);
// The local address and port the stack listens on (after start). 0 or -1.
int tsip_stack_get_local_ip_n_port(const tsip_stack_handle_t* self, char ip[64], unsigned* port);
// True when a received message came from the outbound proxy: from its address and port, or over a stream
// on a connection with its address (the one to it, or one it opened).
bool tsip_stack_message_from_proxy(const tsip_stack_handle_t* self, const struct tsip_message_s* message);
