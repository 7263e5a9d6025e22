// MSRP header fields (RFC 4975 section 9). The fields the kit works with have a type of their own;
// every other one (Use-Path, Expires, authentication fields, other MIME fields, extensions) is kept
// as a name and a value (tmsrp_header_Dummy_t).
#pragma once

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_params.h"
#include "kit/msrp/tmsrp_uri.h"

// To-Path and From-Path: one or more URIs, the first in `uri`, the rest in `otherURIs` (null when none).
typedef struct tmsrp_header_Path_s {
    TSK_DECLARE_OBJECT;
    tmsrp_uri_t* uri;
    tmsrp_uris_L_t* otherURIs;
} tmsrp_header_Path_t;
typedef tmsrp_header_Path_t tmsrp_header_To_Path_t;
typedef tmsrp_header_Path_t tmsrp_header_From_Path_t;

typedef struct tmsrp_header_Message_ID_s {
    TSK_DECLARE_OBJECT;
    char* value;
} tmsrp_header_Message_ID_t;

// Byte-Range: start-end/total; end and total are -1 for "*".
typedef struct tmsrp_header_Byte_Range_s {
    TSK_DECLARE_OBJECT;
    int64_t start;
    int64_t end;
    int64_t total;
} tmsrp_header_Byte_Range_t;

typedef struct tmsrp_header_Success_Report_s {
    TSK_DECLARE_OBJECT;
    tsk_bool_t yes;
} tmsrp_header_Success_Report_t;

typedef enum tmsrp_freport_type_e {
    tmsrp_freport_yes = 0,
    tmsrp_freport_no = 1,
    tmsrp_freport_partial = 2,
} tmsrp_freport_type_t;

typedef struct tmsrp_header_Failure_Report_s {
    TSK_DECLARE_OBJECT;
    tmsrp_freport_type_t type;
} tmsrp_header_Failure_Report_t;

// Status: namespace SP status-code [SP comment].
typedef struct tmsrp_header_Status_s {
    TSK_DECLARE_OBJECT;
    short _namespace;
    short code;
    char* reason; // null when absent
} tmsrp_header_Status_t;

// Content-Type: type/subtype and its parameters.
typedef struct tmsrp_header_Content_Type_s {
    TSK_DECLARE_OBJECT;
    char* value;
    tsk_params_L_t* params; // null when none
} tmsrp_header_Content_Type_t;

typedef struct tmsrp_header_Dummy_s {
    TSK_DECLARE_OBJECT;
    char* name;
    char* value;
} tmsrp_header_Dummy_t;

typedef tsk_list_t tmsrp_headers_L_t; // of tmsrp_header_Dummy_t

// Creators copy what they are given. Path creators take a new reference to `uri`.
tmsrp_header_Path_t* tmsrp_header_Path_create(const tmsrp_uri_t* uri);
#define tmsrp_header_To_Path_create(uri) tmsrp_header_Path_create(uri)
#define tmsrp_header_From_Path_create(uri) tmsrp_header_Path_create(uri)
tmsrp_header_Path_t* tmsrp_header_Path_clone(const tmsrp_header_Path_t* path);
// The last URI of the path (the destination of a To-Path).
const tmsrp_uri_t* tmsrp_header_Path_last(const tmsrp_header_Path_t* path);
tmsrp_header_Message_ID_t* tmsrp_header_Message_ID_create(const char* value);
tmsrp_header_Byte_Range_t* tmsrp_header_Byte_Range_create(int64_t start, int64_t end, int64_t total);
tmsrp_header_Success_Report_t* tmsrp_header_Success_Report_create(tsk_bool_t yes);
tmsrp_header_Failure_Report_t* tmsrp_header_Failure_Report_create(tmsrp_freport_type_t type);
tmsrp_header_Status_t* tmsrp_header_Status_create(short _namespace, short code, const char* reason);
tmsrp_header_Content_Type_t* tmsrp_header_Content_Type_create(const char* value);
tmsrp_header_Dummy_t* tmsrp_header_Dummy_create(const char* name, const char* value);

// Parsers of a header's value (the text after "Name: "). Null, with a log line, when malformed.
tmsrp_header_Path_t* tmsrp_header_Path_parse(const char* data, tsk_size_t size);
tmsrp_header_Message_ID_t* tmsrp_header_Message_ID_parse(const char* data, tsk_size_t size);
tmsrp_header_Byte_Range_t* tmsrp_header_Byte_Range_parse(const char* data, tsk_size_t size);
tmsrp_header_Success_Report_t* tmsrp_header_Success_Report_parse(const char* data, tsk_size_t size);
tmsrp_header_Failure_Report_t* tmsrp_header_Failure_Report_parse(const char* data, tsk_size_t size);
tmsrp_header_Status_t* tmsrp_header_Status_parse(const char* data, tsk_size_t size);
tmsrp_header_Content_Type_t* tmsrp_header_Content_Type_parse(const char* data, tsk_size_t size);

// Append "Name: value\r\n" to output. 0 or -1.
int tmsrp_header_Path_serialize(const tmsrp_header_Path_t* self, const char* name, tsk_buffer_t* output);
int tmsrp_header_Message_ID_serialize(const tmsrp_header_Message_ID_t* self, tsk_buffer_t* output);
int tmsrp_header_Byte_Range_serialize(const tmsrp_header_Byte_Range_t* self, tsk_buffer_t* output);
int tmsrp_header_Success_Report_serialize(const tmsrp_header_Success_Report_t* self, tsk_buffer_t* output);
int tmsrp_header_Failure_Report_serialize(const tmsrp_header_Failure_Report_t* self, tsk_buffer_t* output);
int tmsrp_header_Status_serialize(const tmsrp_header_Status_t* self, tsk_buffer_t* output);
int tmsrp_header_Content_Type_serialize(const tmsrp_header_Content_Type_t* self, tsk_buffer_t* output);
int tmsrp_header_Dummy_serialize(const tmsrp_header_Dummy_t* self, tsk_buffer_t* output);
