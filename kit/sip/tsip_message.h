// SIP requests and responses: the model the parser fills and the serialiser writes. The headers the
// stack reads on every message have their own fields; every other header is kept in `headers`, in the
// order it came, by type or (untyped) by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/net/tnet_types.h"
#include "kit/sip/tsip_header.h"

typedef enum tsip_message_type_e {
    tsip_unknown = 0,
    tsip_request,
    tsip_response,
} tsip_message_type_t;

typedef enum tsip_request_type_e {
    tsip_NONE = 0,
    tsip_ACK,
    tsip_BYE,
    tsip_CANCEL,
    tsip_INFO,
    tsip_INVITE,
    tsip_MESSAGE,
    tsip_NOTIFY,
    tsip_OPTIONS,
    tsip_PRACK,
    tsip_PUBLISH,
    tsip_REFER,
    tsip_REGISTER,
    tsip_SUBSCRIBE,
    tsip_UPDATE,
} tsip_request_type_t;

typedef struct tsip_message_s {
    TSK_DECLARE_OBJECT;
    tsip_message_type_t type = tsip_unknown;
    std::string sip_version = "SIP/2.0";

    // Request line.
    std::string method;
    tsip_request_type_t request_type = tsip_NONE;
    tsip_ref<tsip_uri_t> uri;
    // Status line.
    short status_code = 0;
    std::string reason_phrase;

    // Headers with their own fields (the first of each; further Via headers are in `headers`).
    tsip_ref<tsip_header_Via_t> firstVia;
    tsip_ref<tsip_header_From_t> From;
    tsip_ref<tsip_header_To_t> To;
    tsip_ref<tsip_header_Contact_t> Contact;
    tsip_ref<tsip_header_Value_t> Call_ID;
    tsip_ref<tsip_header_CSeq_t> CSeq;
    tsip_ref<tsip_header_Int_t> Expires;
    tsip_ref<tsip_header_Value_t> Content_Type;
    tsip_ref<tsip_header_Int_t> Content_Length;
    // Every other header, in order.
    std::vector<tsip_ref<tsip_header_t>> headers;

    std::string content; // the body (bytes)

    // Where a received message came from, and where a message to send goes (set by the transport layer).
    tnet_fd_t local_fd = TNET_INVALID_FD;
    tnet_socket_type_t src_net_type = tnet_socket_type_invalid;
    tnet_sockaddr_t remote_addr{};
    std::string sigcomp_id; // compartment of the session the message belongs to; empty for none
} tsip_message_t;

typedef tsip_message_t tsip_request_t;
typedef tsip_message_t tsip_response_t;

#define TSIP_MESSAGE_IS_REQUEST(self) ((self) && (self)->type == tsip_request)
#define TSIP_MESSAGE_IS_RESPONSE(self) ((self) && (self)->type == tsip_response)
#define TSIP_RESPONSE_IS_1XX(self) (TSIP_MESSAGE_IS_RESPONSE(self) && (self)->status_code / 100 == 1)
#define TSIP_RESPONSE_IS_2XX(self) (TSIP_MESSAGE_IS_RESPONSE(self) && (self)->status_code / 100 == 2)
#define TSIP_RESPONSE_IS_FINAL(self) (TSIP_MESSAGE_IS_RESPONSE(self) && (self)->status_code >= 200)

tsip_message_t* tsip_message_create();
// A new message sharing the headers (kit objects, not copied) of self; the header list itself is new.
tsip_message_t* tsip_message_clone(const tsip_message_t* self);
tsip_request_t* tsip_request_create(const char* method, const tsip_uri_t* uri);
// A response to `request` (Via headers, From, To, Call-ID and CSeq copied; a To tag is not added).
tsip_response_t* tsip_response_create(const tsip_request_t* request, short status_code,
                                      const char* reason_phrase);

tsip_request_type_t tsip_request_get_type(std::string_view method);
const char* tsip_request_get_method(tsip_request_type_t type);

// Adds a header: a dedicated field when it is one of those and still empty, else the header list.
// Takes a new reference. 0 or -1.
int tsip_message_add_header(tsip_message_t* self, tsip_header_t* header);
// The same, taking the caller's reference.
int tsip_message_take_header(tsip_message_t* self, tsip_ref<tsip_header_t>&& header);
// Adds headers parsed from a name and value (any header, compact names too). 0, or -1 on a syntax error.
int tsip_message_add_header_2(tsip_message_t* self, const char* name, const char* value);
// Removes every header of that name from the header list (dedicated fields untouched). Count removed.
int tsip_message_remove_headers(tsip_message_t* self, const char* name);
// The index-th header of that type in the header list (dedicated fields not counted); borrowed.
const tsip_header_t* tsip_message_get_header(const tsip_message_t* self, tsip_header_type_t type,
                                             size_t index = 0);
// The same by name, full or compact, case-insensitive; untyped headers by their own name.
const tsip_header_t* tsip_message_get_header_by_name(const tsip_message_t* self, const char* name,
                                                     size_t index = 0);
// Number of Via headers (dedicated first Via plus those in the list).
size_t tsip_message_count_via(const tsip_message_t* self);

int tsip_message_add_content(tsip_message_t* self, const char* content_type, const void* data,
                             tsk_size_t size);
const char* tsip_message_get_content_type(const tsip_message_t* self);
tsk_size_t tsip_message_get_content_length(const tsip_message_t* self);
int64_t tsip_message_get_expires(const tsip_message_t* self); // Expires header, else -1

// Text that matches transactions: the top Via's branch, or empty.
const std::string& tsip_message_get_branch(const tsip_message_t* self);
// The From/To tags, or empty.
std::string tsip_message_get_from_tag(const tsip_message_t* self);
std::string tsip_message_get_to_tag(const tsip_message_t* self);
// "REGISTER" for requests, the CSeq method for responses.
const std::string& tsip_message_get_cseq_method(const tsip_message_t* self);

// Writes the whole message (start line, headers, a Content-Length that matches the body, body).
int tsip_message_serialize(const tsip_message_t* self, std::string* out);
// The same as a new text the caller frees with tsk_free.
char* tsip_message_tostring(const tsip_message_t* self);

extern const tsk_object_def_t* tsip_message_def_t;
