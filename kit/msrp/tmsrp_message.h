// MSRP messages (RFC 4975): requests (SEND, REPORT, others) and responses, one chunk each.
//   MSRP <tid> <METHOD>            or   MSRP <tid> <code> [comment]
//   To-Path / From-Path / other header fields
//   [blank line, content]
//   -------<tid><flag>              flag: '$' last chunk, '+' more follow, '#' message aborted
#pragma once

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_list.h"
#include "kit/msrp/tmsrp_header.h"

// Error codes of the MSRP layer (besides -1 for an invalid parameter).
#define TMSRP_ERR_INCOMPLETE (-2) // more bytes are needed
#define TMSRP_ERR_MALFORMED (-3)  // the bytes are not MSRP
#define TMSRP_ERR_TOO_BIG (-4)    // a limit on buffered bytes was passed

typedef enum tmsrp_message_type_e {
    tmsrp_request = 0,
    tmsrp_response = 1,
} tmsrp_message_type_t;

typedef enum tmsrp_request_type_e {
    tmsrp_NONE = 0, // an extension method: see request_line.method
    tmsrp_SEND = 1,
    tmsrp_REPORT = 2,
    tmsrp_AUTH = 3,
} tmsrp_request_type_t;

typedef struct tmsrp_message_s {
    TSK_DECLARE_OBJECT;
    tmsrp_message_type_t type;
    char* tid;
    struct {
        char* method;
        tmsrp_request_type_t type;
    } line_request;
    struct {
        short status;
        char* comment; // null when absent
    } line_response;

    tmsrp_header_To_Path_t* To;
    tmsrp_header_From_Path_t* From;
    tmsrp_header_Message_ID_t* MessageID;
    tmsrp_header_Byte_Range_t* ByteRange;
    tmsrp_header_Success_Report_t* SuccessReport;
    tmsrp_header_Failure_Report_t* FailureReport;
    tmsrp_header_Status_t* Status;
    tmsrp_header_Content_Type_t* ContentType;
    tmsrp_headers_L_t* headers; // every other field, in order (null when none)

    tsk_buffer_t* Content; // null for a bodiless message
    char end_line_flag;    // '$', '+' or '#'
} tmsrp_message_t;

#define TMSRP_MESSAGE_IS_REQUEST(msg) ((msg) && (msg)->type == tmsrp_request)
#define TMSRP_MESSAGE_IS_RESPONSE(msg) ((msg) && (msg)->type == tmsrp_response)
#define TMSRP_REQUEST_IS_SEND(msg) (TMSRP_MESSAGE_IS_REQUEST(msg) && (msg)->line_request.type == tmsrp_SEND)
#define TMSRP_REQUEST_IS_REPORT(msg)                                                                         \
    (TMSRP_MESSAGE_IS_REQUEST(msg) && (msg)->line_request.type == tmsrp_REPORT)
#define TMSRP_RESPONSE_CODE(msg) (TMSRP_MESSAGE_IS_RESPONSE(msg) ? (msg)->line_response.status : 0)
#define TMSRP_MESSAGE_HAS_CONTENT(msg) ((msg) && (msg)->Content && (msg)->Content->size)

// A request; tid null: a new random one. Method null: "SEND".
tmsrp_message_t* tmsrp_request_create(const char* tid, const char* method);
// A response (status 0..999); comment may be null.
tmsrp_message_t* tmsrp_response_create(const char* tid, short status, const char* comment);

// Adds the field `name: value`: known names fill their typed member (replacing an earlier one), others
// go to `headers`. 0, or TMSRP_ERR_MALFORMED (with a log line) when the value is not valid for its name.
int tmsrp_message_add_header(tmsrp_message_t* self, const char* name, const char* value);
// Value of an untyped field by name (case-insensitive), null when absent.
const char* tmsrp_message_get_header(const tmsrp_message_t* self, const char* name);
// Sets the content (replacing any) and, when content_type is given, the Content-Type.
int tmsrp_message_add_content(tmsrp_message_t* self, const char* content_type, const void* data,
                              tsk_size_t size);
// The Content-Type's media type, or null.
const char* tmsrp_message_get_content_type(const tmsrp_message_t* self);

// The whole message (start line, fields, content, end line) appended to output. 0 or -1.
int tmsrp_message_serialize(const tmsrp_message_t* self, tsk_buffer_t* output);
// The same as a new kit buffer, or null.
tsk_buffer_t* tmsrp_message_tobuffer(const tmsrp_message_t* self);

// A SEND without content (RFC 4975 section 7.1.1), used to open a session: To-Path `To`, From-Path `From`.
tmsrp_message_t* tmsrp_create_bodiless(const tmsrp_uri_t* To, const tmsrp_uri_t* From);
// The response to `request` (same tid; To-Path: the first URI of its From-Path; From-Path: the URI it
// was addressed to).
tmsrp_message_t* tmsrp_create_response(const tmsrp_message_t* request, short status, const char* comment);
// A REPORT about `send` (a SEND): same Message-ID, the Byte-Range given (start 1, end and total of the
// whole message as received), Status "000 <status> <reason>"; To-Path: the SEND's From-Path, From-Path:
// the URI it was addressed to.
tmsrp_message_t* tmsrp_create_report(const tmsrp_message_t* send, short status, const char* reason,
                                     int64_t end, int64_t total);
