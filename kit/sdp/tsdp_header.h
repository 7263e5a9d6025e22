// SDP (RFC 4566 / RFC 8866) header lines: the common base and every line type except m=, which has
// its own header (tsdp_header_M.h). Every header is a reference-counted kit object; a header added to a
// message or an m= line is shared (the container takes its own reference).
#pragma once

#include <cstdint>

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_list.h"
#include "kit/base/tsk_object.h"

typedef enum tsdp_header_type_e {
    tsdp_htype_Dummy = 0,
    tsdp_htype_A,
    tsdp_htype_B,
    tsdp_htype_C,
    tsdp_htype_E,
    tsdp_htype_I,
    tsdp_htype_K,
    tsdp_htype_M,
    tsdp_htype_O,
    tsdp_htype_P,
    tsdp_htype_R,
    tsdp_htype_S,
    tsdp_htype_T,
    tsdp_htype_U,
    tsdp_htype_V,
    tsdp_htype_Z,
} tsdp_header_type_t;

// Position of a line in a session description (RFC 8866 section 5 order); a message keeps its
// headers sorted by rank, in insertion order among equal ranks.
typedef enum tsdp_header_rank_e {
    tsdp_htype_V_rank = 0,
    tsdp_htype_O_rank,
    tsdp_htype_S_rank,
    tsdp_htype_I_rank,
    tsdp_htype_U_rank,
    tsdp_htype_E_rank,
    tsdp_htype_P_rank,
    tsdp_htype_C_rank,
    tsdp_htype_B_rank,
    tsdp_htype_T_rank,
    tsdp_htype_R_rank,
    tsdp_htype_Z_rank,
    tsdp_htype_K_rank,
    tsdp_htype_A_rank,
    tsdp_htype_M_rank,
} tsdp_header_rank_t;

typedef struct tsdp_header_s {
    TSK_DECLARE_OBJECT;
    tsdp_header_type_t type;
    int rank;
} tsdp_header_t;

// First member of every header struct.
#define TSDP_DECLARE_HEADER tsdp_header_t __sdp_header__
#define TSDP_HEADER(self) ((tsdp_header_t*)(self))
#define TSDP_HEADER_CONST(self) ((const tsdp_header_t*)(self))

typedef tsk_list_t tsdp_headers_L_t;

// Bounds applied by the parser and by the functions that add to a message or an m= line.
#define TSDP_MAX_MESSAGE_SIZE (256 * 1024)
#define TSDP_MAX_LINE_SIZE (16 * 1024)
#define TSDP_MAX_LINES 8192
#define TSDP_MAX_MEDIA 64
#define TSDP_MAX_FMTS 256
#define TSDP_MAX_FMT_SIZE 64
#define TSDP_MAX_ATTRIBUTES 2048
#define TSDP_MAX_PORT 65535

// The line letter of a type ('a' for tsdp_htype_A), '\0' for an unknown type; and back.
char tsdp_header_get_name(tsdp_header_type_t type);
tsdp_header_type_t tsdp_header_get_type(char name);
// Whether `header` is an SDP header object (of any type).
tsk_bool_t tsdp_header_is_header(const tsk_object_t* object);

// Appends the header's lines ("x=...\r\n"; an m= line with its own lines, a t= line with its r= lines).
// -1 when a field is missing or would break the line structure (CR, LF, spaces inside a token).
int tsdp_header_serialize(const tsdp_header_t* self, tsk_buffer_t* output);
// The value of the header's first line without "x=" and line end, as new text; null on failure.
char* tsdp_header_tostring(const tsdp_header_t* self);

// ---- a= ------------------------------------------------------------------------------------------
typedef struct tsdp_header_A_s {
    TSDP_DECLARE_HEADER;
    char* field;
    char* value; // null for a property attribute ("a=sendrecv"); "" for "a=name:"
} tsdp_header_A_t;
typedef tsk_list_t tsdp_headers_A_L_t;
extern const tsk_object_def_t* tsdp_header_A_def_t;
// field: a token without ':'; value: null or text without CR/LF.
tsdp_header_A_t* tsdp_header_A_create(const char* field, const char* value);
#define tsdp_header_A_create_null(field) tsdp_header_A_create((field), nullptr)
// Removes every attribute of the list whose name equals field (ignoring case). 0, or -1 on bad input.
int tsdp_header_A_removeAll_by_field(tsdp_headers_A_L_t* attributes, const char* field);
// Predicate for attribute lists: 0 when the item's field equals (ignoring case) the text `field`.
int tsdp_header_A_pred_by_field(const tsk_list_item_t* item, const void* field);

// ---- b= ------------------------------------------------------------------------------------------
typedef struct tsdp_header_B_s {
    TSDP_DECLARE_HEADER;
    char* bwtype; // "AS", "CT", "TIAS", "RS", "RR", ...
    uint32_t bandwidth;
} tsdp_header_B_t;
typedef tsk_list_t tsdp_headers_B_L_t;
extern const tsk_object_def_t* tsdp_header_B_def_t;
tsdp_header_B_t* tsdp_header_B_create(const char* bwtype, uint32_t bandwidth);

// ---- c= ------------------------------------------------------------------------------------------
typedef struct tsdp_header_C_s {
    TSDP_DECLARE_HEADER;
    char* nettype;  // "IN"
    char* addrtype; // "IP4" or "IP6"
    char* addr;     // may carry "/ttl[/count]" for multicast
} tsdp_header_C_t;
extern const tsk_object_def_t* tsdp_header_C_def_t;
tsdp_header_C_t* tsdp_header_C_create(const char* nettype, const char* addrtype, const char* addr);

// ---- o= ------------------------------------------------------------------------------------------
typedef struct tsdp_header_O_s {
    TSDP_DECLARE_HEADER;
    char* username;
    uint64_t sess_id;
    uint64_t sess_version;
    char* nettype;
    char* addrtype;
    char* addr;
} tsdp_header_O_t;
extern const tsk_object_def_t* tsdp_header_O_def_t;
tsdp_header_O_t* tsdp_header_O_create(const char* username, uint64_t sess_id, uint64_t sess_version,
                                      const char* nettype, const char* addrtype, const char* addr);

// ---- t= (with its r= lines) ----------------------------------------------------------------------
typedef struct tsdp_header_T_s {
    TSDP_DECLARE_HEADER;
    uint64_t start;
    uint64_t stop;
    tsk_list_t* repeat_fields; // tsdp_header_R_t
} tsdp_header_T_t;
extern const tsk_object_def_t* tsdp_header_T_def_t;
tsdp_header_T_t* tsdp_header_T_create(uint64_t start, uint64_t stop);

// ---- v= ------------------------------------------------------------------------------------------
typedef struct tsdp_header_V_s {
    TSDP_DECLARE_HEADER;
    int32_t version;
} tsdp_header_V_t;
extern const tsk_object_def_t* tsdp_header_V_def_t;
tsdp_header_V_t* tsdp_header_V_create(int32_t version);

// ---- lines holding one text: e= i= k= p= r= s= u= z= -------------------------------------------
typedef struct tsdp_header_value_s {
    TSDP_DECLARE_HEADER;
    char* value; // text without CR/LF; s= may be empty
} tsdp_header_value_t;
typedef tsdp_header_value_t tsdp_header_E_t;
typedef tsdp_header_value_t tsdp_header_I_t;
typedef tsdp_header_value_t tsdp_header_K_t;
typedef tsdp_header_value_t tsdp_header_P_t;
typedef tsdp_header_value_t tsdp_header_R_t;
typedef tsdp_header_value_t tsdp_header_S_t;
typedef tsdp_header_value_t tsdp_header_U_t;
typedef tsdp_header_value_t tsdp_header_Z_t;
extern const tsk_object_def_t* tsdp_header_E_def_t;
extern const tsk_object_def_t* tsdp_header_I_def_t;
extern const tsk_object_def_t* tsdp_header_K_def_t;
extern const tsk_object_def_t* tsdp_header_P_def_t;
extern const tsk_object_def_t* tsdp_header_R_def_t;
extern const tsk_object_def_t* tsdp_header_S_def_t;
extern const tsk_object_def_t* tsdp_header_U_def_t;
extern const tsk_object_def_t* tsdp_header_Z_def_t;
tsdp_header_E_t* tsdp_header_E_create(const char* value);
tsdp_header_I_t* tsdp_header_I_create(const char* value);
tsdp_header_K_t* tsdp_header_K_create(const char* value);
tsdp_header_P_t* tsdp_header_P_create(const char* value);
tsdp_header_R_t* tsdp_header_R_create(const char* value);
tsdp_header_S_t* tsdp_header_S_create(const char* value);
tsdp_header_U_t* tsdp_header_U_create(const char* value);
tsdp_header_Z_t* tsdp_header_Z_create(const char* value);

// Definition-and-arguments groups for tsdp_message_add_headers and tsdp_header_M_add_headers:
//   tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("ptime", "20"), tsk_null);
#define TSDP_HEADER_A_VA_ARGS(field, value) tsdp_header_A_def_t, (const char*)(field), (const char*)(value)
#define TSDP_HEADER_B_VA_ARGS(bwtype, bandwidth)                                                             \
    tsdp_header_B_def_t, (const char*)(bwtype), (uint32_t)(bandwidth)
#define TSDP_HEADER_C_VA_ARGS(nettype, addrtype, addr)                                                       \
    tsdp_header_C_def_t, (const char*)(nettype), (const char*)(addrtype), (const char*)(addr)
#define TSDP_HEADER_O_VA_ARGS(username, sess_id, sess_version, nettype, addrtype, addr)                      \
    tsdp_header_O_def_t, (const char*)(username), (uint64_t)(sess_id), (uint64_t)(sess_version),             \
        (const char*)(nettype), (const char*)(addrtype), (const char*)(addr)
#define TSDP_HEADER_T_VA_ARGS(start, stop) tsdp_header_T_def_t, (uint64_t)(start), (uint64_t)(stop)
#define TSDP_HEADER_V_VA_ARGS(version) tsdp_header_V_def_t, (int32_t)(version)
#define TSDP_HEADER_E_VA_ARGS(value) tsdp_header_E_def_t, (const char*)(value)
#define TSDP_HEADER_I_VA_ARGS(value) tsdp_header_I_def_t, (const char*)(value)
#define TSDP_HEADER_K_VA_ARGS(value) tsdp_header_K_def_t, (const char*)(value)
#define TSDP_HEADER_P_VA_ARGS(value) tsdp_header_P_def_t, (const char*)(value)
#define TSDP_HEADER_R_VA_ARGS(value) tsdp_header_R_def_t, (const char*)(value)
#define TSDP_HEADER_S_VA_ARGS(value) tsdp_header_S_def_t, (const char*)(value)
#define TSDP_HEADER_U_VA_ARGS(value) tsdp_header_U_def_t, (const char*)(value)
#define TSDP_HEADER_Z_VA_ARGS(value) tsdp_header_Z_def_t, (const char*)(value)
