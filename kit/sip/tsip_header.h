// SIP headers: the type table, the common header part and the typed headers the stack reads.
// Headers are kit objects; a message holds one reference to each of its headers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/sip/tsip_object_p.h"
#include "kit/sip/tsip_uri.h"

typedef enum tsip_header_type_e {
    tsip_htype_Accept,
    tsip_htype_Accept_Contact,
    tsip_htype_Accept_Encoding,
    tsip_htype_Accept_Language,
    tsip_htype_Accept_Resource_Priority,
    tsip_htype_Alert_Info,
    tsip_htype_Allow,
    tsip_htype_Allow_Events,
    tsip_htype_Authentication_Info,
    tsip_htype_Authorization,
    tsip_htype_Call_ID,
    tsip_htype_Call_Info,
    tsip_htype_Contact,
    tsip_htype_Content_Disposition,
    tsip_htype_Content_Encoding,
    tsip_htype_Content_Language,
    tsip_htype_Content_Length,
    tsip_htype_Content_Type,
    tsip_htype_CSeq,
    tsip_htype_Date,
    tsip_htype_Error_Info,
    tsip_htype_Event,
    tsip_htype_Expires,
    tsip_htype_From,
    tsip_htype_Geolocation,
    tsip_htype_History_Info,
    tsip_htype_Identity,
    tsip_htype_Identity_Info,
    tsip_htype_In_Reply_To,
    tsip_htype_Join,
    tsip_htype_Max_Forwards,
    tsip_htype_MIME_Version,
    tsip_htype_Min_Expires,
    tsip_htype_Min_SE,
    tsip_htype_Organization,
    tsip_htype_Path,
    tsip_htype_Priority,
    tsip_htype_Privacy,
    tsip_htype_Proxy_Authenticate,
    tsip_htype_Proxy_Authorization,
    tsip_htype_Proxy_Require,
    tsip_htype_RAck,
    tsip_htype_Reason,
    tsip_htype_Record_Route,
    tsip_htype_Refer_Sub,
    tsip_htype_Refer_To,
    tsip_htype_Referred_By,
    tsip_htype_Reject_Contact,
    tsip_htype_Replaces,
    tsip_htype_Reply_To,
    tsip_htype_Request_Disposition,
    tsip_htype_Require,
    tsip_htype_Resource_Priority,
    tsip_htype_Retry_After,
    tsip_htype_Route,
    tsip_htype_RSeq,
    tsip_htype_Security_Client,
    tsip_htype_Security_Server,
    tsip_htype_Security_Verify,
    tsip_htype_Server,
    tsip_htype_Service_Route,
    tsip_htype_Session_Expires,
    tsip_htype_SIP_ETag,
    tsip_htype_SIP_If_Match,
    tsip_htype_Subject,
    tsip_htype_Subscription_State,
    tsip_htype_Supported,
    tsip_htype_Target_Dialog,
    tsip_htype_Timestamp,
    tsip_htype_To,
    tsip_htype_Unsupported,
    tsip_htype_User_Agent,
    tsip_htype_Via,
    tsip_htype_Warning,
    tsip_htype_WWW_Authenticate,
    tsip_htype_P_Access_Network_Info,
    tsip_htype_P_Answer_State,
    tsip_htype_P_Asserted_Identity,
    tsip_htype_P_Associated_URI,
    tsip_htype_P_Called_Party_ID,
    tsip_htype_P_Charging_Function_Addresses,
    tsip_htype_P_Charging_Vector,
    tsip_htype_P_DCS_Billing_Info,
    tsip_htype_P_DCS_LAES,
    tsip_htype_P_DCS_OSPS,
    tsip_htype_P_DCS_Redirect,
    tsip_htype_P_DCS_Trace_Party_ID,
    tsip_htype_P_Early_Media,
    tsip_htype_P_Media_Authorization,
    tsip_htype_P_Preferred_Identity,
    tsip_htype_P_Profile_Key,
    tsip_htype_P_User_Database,
    tsip_htype_P_Visited_Network_ID, // 92
    tsip_htype_X_Web,                // 93, the last named type
    tsip_htype_Dummy,                // a header this stack does not know: kept by name, untyped
} tsip_header_type_t;

#define TSIP_HEADER_TYPE_LAST_NAMED tsip_htype_X_Web

struct tsip_header_s;
// Appends the header's value (what follows "Name: ") to out. 0 or -1.
typedef int (*tsip_header_value_tostring_f)(const struct tsip_header_s* header, std::string* out);

// The common part of every header.
typedef struct tsip_header_s {
    TSK_DECLARE_OBJECT;
    tsip_header_type_t type = tsip_htype_Dummy;
    tsip_header_value_tostring_f tostring = nullptr;
    tsip_params_t params; // the header's ;name=value parameters
} tsip_header_t;

// Full name of a type ("Call-ID"), or null for types above TSIP_HEADER_TYPE_LAST_NAMED.
const char* tsip_header_get_name(tsip_header_type_t type);
// The header's name as written on the wire: the table's name, or a Dummy header's own name.
const char* tsip_header_get_name_2(const tsip_header_t* header);
// Compact form of a type ('f' for From), or 0 when it has none.
char tsip_header_get_compact(tsip_header_type_t type);
// Type of a header name in full or compact form, any letter case; tsip_htype_Dummy when unknown.
tsip_header_type_t tsip_header_type_from_name(std::string_view name);
// "Name: value\r\n" appended to out. 0 or -1.
int tsip_header_serialize(const tsip_header_t* header, std::string* out);
// The value alone, as written after the colon. New text the caller frees with tsk_free, or null.
char* tsip_header_value_tostring(const tsip_header_t* header);
const std::string* tsip_header_get_param(const tsip_header_t* header, std::string_view name);

// Via: SIP/2.0/UDP host:port;branch=...;rport;received=...
typedef struct tsip_header_Via_s : tsip_header_t {
    std::string proto_name = "SIP";
    std::string proto_version = "2.0";
    std::string transport = "UDP";
    std::string host; // IPv6 without brackets
    bool host_ipv6 = false;
    int port = 0; // 0 when absent
} tsip_header_Via_t;

// From, To, Contact, Route, Record-Route, Path, Service-Route, P-Asserted-Identity and the other headers
// whose value is an address with parameters.
typedef struct tsip_header_NameAddr_s : tsip_header_t {
    std::string display_name;
    tsip_ref<tsip_uri_t> uri; // null only for the Contact "*"
    bool star = false;        // Contact: *
} tsip_header_NameAddr_t;
typedef tsip_header_NameAddr_t tsip_header_From_t;
typedef tsip_header_NameAddr_t tsip_header_To_t;
typedef tsip_header_NameAddr_t tsip_header_Contact_t;

typedef struct tsip_header_CSeq_s : tsip_header_t {
    uint32_t seq = 0;
    std::string method;
} tsip_header_CSeq_t;

// Numeric headers: Content-Length, Expires, Min-Expires, Max-Forwards, Retry-After, RSeq, Min-SE,
// Session-Expires. Retry-After's comment is kept in `comment`.
typedef struct tsip_header_Int_s : tsip_header_t {
    int64_t value = 0;
    std::string comment;
} tsip_header_Int_t;

// Headers read as one text value: Call-ID, User-Agent, Server, Subject, SIP-ETag and most others; and the
// value-with-parameters headers (Content-Type, Event, Subscription-State...), whose parameters are in
// the common part.
typedef struct tsip_header_Value_s : tsip_header_t {
    std::string value;
} tsip_header_Value_t;

// Comma-separated token lists: Allow, Supported, Require, Unsupported, Allow-Events, Accept...
typedef struct tsip_header_Tokens_s : tsip_header_t {
    std::vector<std::string> values;
} tsip_header_Tokens_t;

// WWW-Authenticate, Proxy-Authenticate, Authorization, Proxy-Authorization, Authentication-Info:
// a scheme and comma-separated parameters (quoted values kept unquoted, quoted flag set).
typedef struct tsip_header_Auth_s : tsip_header_t {
    std::string scheme; // "Digest"; empty for Authentication-Info
} tsip_header_Auth_t;

// Any other header, kept by name and in order.
typedef struct tsip_header_Dummy_s : tsip_header_t {
    std::string name;
    std::string value;
} tsip_header_Dummy_t;

// Constructors. Each returns a new header the caller releases, or null.
tsip_header_Via_t* tsip_header_Via_create(const char* transport, const char* host, int port,
                                          const char* branch);
tsip_header_NameAddr_t* tsip_header_NameAddr_create(tsip_header_type_t type, const char* display_name,
                                                    const tsip_uri_t* uri);
tsip_header_CSeq_t* tsip_header_CSeq_create(uint32_t seq, const char* method);
tsip_header_Int_t* tsip_header_Int_create(tsip_header_type_t type, int64_t value);
tsip_header_Value_t* tsip_header_Value_create(tsip_header_type_t type, const char* value);
tsip_header_Tokens_t* tsip_header_Tokens_create(tsip_header_type_t type,
                                                const std::vector<std::string>& values);
tsip_header_Auth_t* tsip_header_Auth_create(tsip_header_type_t type, const char* scheme);
tsip_header_Dummy_t* tsip_header_Dummy_create(const char* name, const char* value);
// A header of the type that `name` gives (compact names too) from its value text: the same parsing as a
// received line. Comma-separated values give several headers, appended to out. False on a syntax error.
bool tsip_header_parse_value(std::string_view name, std::string_view value,
                             std::vector<tsip_ref<tsip_header_t>>* out);
// The same when the caller already knows the type of the name.
bool tsip_header_parse_value_2(tsip_header_type_t type, std::string_view name, std::string_view value,
                               std::vector<tsip_ref<tsip_header_t>>* out);

#define TSIP_HEADER(self) ((tsip_header_t*)(self))
