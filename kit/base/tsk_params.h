// name=value parameters and lists of them (header parameters, fmtp, URI parameters).
#pragma once

#include "kit/base/tsk_list.h"
#include "kit/base/tsk_string.h"

typedef struct tsk_param_s {
    TSK_DECLARE_OBJECT;
    char* name;
    char* value;    // null for a bare name
    tsk_bool_t tag; // free for the caller's marking
} tsk_param_t;

typedef tsk_list_t tsk_params_L_t;

extern const tsk_object_def_t* tsk_param_def_t;

// New parameter; null when name is null or empty.
tsk_param_t* tsk_param_create(const char* name, const char* value);
tsk_param_t* tsk_param_create_null();
// Parses "name=value" or "name" (surrounding blanks trimmed) from `size` bytes of line.
// Null for null/empty input or an empty name.
tsk_param_t* tsk_param_parse(const char* line, tsk_size_t size);
// "name=value" or "name" appended to *out. 0 or -1.
int tsk_param_tostring(const tsk_param_t* param, char** out);

// Splits text on `separator` into parameters (empty items are skipped; trim: blanks around items
// removed). Null for null input or when an item has no name.
tsk_params_L_t* tsk_params_fromstring(const char* string, const char* separator, tsk_bool_t trim);

// Lookups are case-insensitive on the name.
tsk_bool_t tsk_params_have_param(const tsk_params_L_t* self, const char* name);
const tsk_param_t* tsk_params_get_param_by_name(const tsk_params_L_t* self, const char* name);
// Value of the named parameter, null when absent or bare.
const char* tsk_params_get_param_value(const tsk_params_L_t* self, const char* name);
// Integer value, -1 when absent or bare.
int tsk_params_get_param_value_as_int(const tsk_params_L_t* self, const char* name);
// Adds or replaces (by name). 0 or -1.
int tsk_params_add_param(tsk_params_L_t** self, const char* name, const char* value);
int tsk_params_add_param_2(tsk_params_L_t** self, const tsk_param_t* param);
// Removes the named parameter. 0 when removed, -1 otherwise.
int tsk_params_remove_param(tsk_params_L_t* self, const char* name);
// Joins the parameters with `separator` ("a=1;b;c=3") into *out (appended). 0 or -1.
int tsk_params_tostring(const tsk_params_L_t* self, const char separator, char** out);

// Predicate: 0 when the item's parameter has the name (case-insensitive).
int tsk_param_pred_by_name(const tsk_list_item_t* item, const void* name);
