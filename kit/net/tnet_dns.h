// DNS through c-ares: A, AAAA, SRV and NAPTR lookups, NAPTR-then-SRV service location (RFC 3263) and ENUM
// (RFC 6116), for the SIP layer. Lookups block the calling thread up to the context's time-out.
#pragma once

#include "kit/base/tsk_list.h"
#include "kit/base/tsk_object.h"
#include "kit/net/tnet_types.h"

typedef enum tnet_dns_qtype_e {
    qtype_a = 1,
    qtype_aaaa = 28,
    qtype_srv = 33,
    qtype_naptr = 35,
} tnet_dns_qtype_t;

// One answer record; the fields of its type are set.
typedef struct tnet_dns_rr_s {
    TSK_DECLARE_OBJECT;
    tnet_dns_qtype_t qtype;
    char* name;
    uint32_t ttl;
    char* address;                   // A, AAAA
    uint16_t priority, weight, port; // SRV
    char* target;                    // SRV
    uint16_t order, preference;      // NAPTR
    char* flags;
    char* services;
    char* regexp;
    char* replacement;
} tnet_dns_rr_t;

typedef struct tnet_dns_response_s {
    TSK_DECLARE_OBJECT;
    tnet_dns_qtype_t qtype;
    int status;          // 0, or the resolver's failure
    tsk_list_t* answers; // tnet_dns_rr_t, in the order of the response (NAPTR: sorted by order, preference)
} tnet_dns_response_t;

typedef struct tnet_dns_ctx_s tnet_dns_ctx_t;

// A context with the system's resolver configuration.
tnet_dns_ctx_t* tnet_dns_ctx_create();
// Adds a server ("ip", "ip:port", "[ipv6]:port"); once any is added only the added ones are asked.
int tnet_dns_add_server(tnet_dns_ctx_t* ctx, const char* server);
int tnet_dns_set_timeout(tnet_dns_ctx_t* ctx, int timeout_ms);

// A lookup of qname; null on failure (logged). The caller releases the response.
tnet_dns_response_t* tnet_dns_resolve(tnet_dns_ctx_t* ctx, const char* qname, tnet_dns_qtype_t qtype);
// SRV lookup of a service name ("_sip._udp.example.com"): the best target (lowest priority, then weight) and
// its port. 0, or a negative code (hostname null, port 0).
int tnet_dns_query_srv(tnet_dns_ctx_t* ctx, const char* service, char** hostname, tnet_port_t* port);
// NAPTR lookup of domain for service ("SIP+D2U", "SIP+D2T", "SIPS+D2T"), then SRV (flag "s") or address
// (flag "a") of the replacement; without a usable NAPTR the SRV name of the service is asked directly.
int tnet_dns_query_naptr_srv(tnet_dns_ctx_t* ctx, const char* domain, const char* service, char** hostname,
                             tnet_port_t* port);
// ENUM: the URI that the NAPTR records of the number under domain ("e164.arpa" when null) give for service
// ("E2U+SIP"). A new text the caller frees, or null.
char* tnet_dns_enum_2(tnet_dns_ctx_t* ctx, const char* service, const char* e164num, const char* domain);
// The ENUM domain name of a number: "+1-555 123" under "e164.arpa" -> "3.2.1.5.5.5.1.e164.arpa". Caller
// frees.
char* tnet_dns_enum_domain(const char* e164num, const char* domain);
// Applies a NAPTR regexp field ("!^.*$!sip:info@example.com!") to a text. Caller frees; null when it does
// not apply or is malformed.
char* tnet_dns_naptr_apply_regexp(const char* regexp, const char* input);

extern const tsk_object_def_t* tnet_dns_ctx_def_t;
extern const tsk_object_def_t* tnet_dns_rr_def_t;
extern const tsk_object_def_t* tnet_dns_response_def_t;
