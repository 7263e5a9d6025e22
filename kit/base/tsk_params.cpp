/*
 * Turns text such as "a=1;b" into a list of reference-counted name and value pairs and back, with
 * lookup, update and removal by name. Parsing cuts the text at the separator, then parse_item
 * splits each piece and builds its object. Lookup, adding and removal rely on one predicate, so
 * they agree on what counts as the same name. Values handed out are borrowed from the list and
 * must not be used after the parameter is changed or released.
 */
#include "kit/base/tsk_params.h"

#include <cstdlib>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

namespace {

// Reads two const char* from the variadic arguments, so tsk_object_new must be given name and then
// value, even when both are null.
void* param_ctor(void* self, va_list* app) {
    auto* param = static_cast<tsk_param_t*>(self);
    const char* name = va_arg(*app, const char*);
    const char* value = va_arg(*app, const char*);
    param->name = tsk_strdup(name);
    param->value = tsk_strdup(value);
    return self;
}

void* param_dtor(void* self) {
    auto* param = static_cast<tsk_param_t*>(self);
    TSK_FREE(param->name);
    TSK_FREE(param->value);
    return self;
}

// Values take no part, so parameters with the same name compare equal in list searches and
// ordering.
int param_cmp(const void* o1, const void* o2) {
    return tsk_stricmp(static_cast<const tsk_param_t*>(o1)->name, static_cast<const tsk_param_t*>(o2)->name);
}

const tsk_object_def_t param_def = {sizeof(tsk_param_t), param_ctor, param_dtor, param_cmp};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// [begin, end) with blanks removed from both ends.
void trim_range(const char*& begin, const char*& end) {
    // An all-blank range ends with begin == end, and the second loop then has nothing to do.
    while (begin < end && is_blank(*begin))
        ++begin;
    while (end > begin && is_blank(end[-1]))
        --end;
}

// "name=value" or "name" from [begin, end); null when the name is empty.
tsk_param_t* parse_item(const char* begin, const char* end, bool trim) {
    // Splits at the first '=' only, so "a=b=c" gives name "a" and value "b=c".
    const char* eq = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
    const char* name_begin = begin;
    const char* name_end = eq ? eq : end;
    if (trim) trim_range(name_begin, name_end);
    if (name_begin == name_end) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    // Created empty and filled below, because the constructor takes terminated strings and the
    // range need not end in a terminator.
    auto* param = static_cast<tsk_param_t*>(tsk_object_new(&param_def, nullptr, nullptr));
    if (!param) return nullptr;
    param->name = tsk_strndup(name_begin, static_cast<tsk_size_t>(name_end - name_begin));
    // Without '=' the value stays null, which lets tsk_param_tostring write "a" back rather than
    // "a=".
    if (eq) {
        const char* value_begin = eq + 1;
        const char* value_end = end;
        if (trim) trim_range(value_begin, value_end);
        param->value = tsk_strndup(value_begin, static_cast<tsk_size_t>(value_end - value_begin));
    }
    // A failed copy drops the half-built object; the macro also nulls param, so the return below
    // reports the failure.
    if (!param->name || (eq && !param->value)) TSK_OBJECT_SAFE_FREE(param);
    return param;
}

} // namespace

const tsk_object_def_t* tsk_param_def_t = &param_def;

tsk_param_t* tsk_param_create(const char* name, const char* value) {
    if (tsk_strnullORempty(name)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    return static_cast<tsk_param_t*>(tsk_object_new(tsk_param_def_t, name, value));
}

tsk_param_t* tsk_param_create_null() {
    return static_cast<tsk_param_t*>(tsk_object_new(tsk_param_def_t, nullptr, nullptr));
}

tsk_param_t* tsk_param_parse(const char* line, tsk_size_t size) {
    if (!line || size == 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    // size is an upper bound: a terminator found earlier ends the text.
    return parse_item(line, line + strnlen(line, size), true);
}

int tsk_param_tostring(const tsk_param_t* param, char** out) {
    if (!param || !param->name || !out) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (param->value) return tsk_strcat_2(out, "%s=%s", param->name, param->value);
    return tsk_strcat(out, param->name);
}

// Empty pieces are skipped, but a piece without a name, such as "=1", discards the whole list.
// Repeated names stay separate items, unlike with tsk_params_add_param. An empty string gives an
// empty list, not null.
tsk_params_L_t* tsk_params_fromstring(const char* string, const char* separator, tsk_bool_t trim) {
    if (!string || tsk_strnullORempty(separator)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tsk_params_L_t* params = tsk_list_create();
    if (!params) return nullptr;
    size_t sep_len = std::strlen(separator);
    const char* cursor = string;
    for (;;) {
        const char* next = std::strstr(cursor, separator);
        const char* item_end = next ? next : cursor + std::strlen(cursor);
        const char* item_begin = cursor;
        // Trimming may move item_end back, so the cursor advances from next, where the separator
        // really is.
        if (trim) trim_range(item_begin, item_end);
        if (item_begin < item_end) {
            tsk_param_t* param = parse_item(item_begin, item_end, trim);
            if (!param) {
                TSK_OBJECT_SAFE_FREE(params);
                return nullptr;
            }
            tsk_list_push_back_data(params, &param);
        }
        if (!next) break;
        cursor = next + sep_len;
    }
    return params;
}

// Unusable input returns -1, which the list's predicate convention reads as no match.
int tsk_param_pred_by_name(const tsk_list_item_t* item, const void* name) {
    if (!item || !item->data || !name) return -1;
    return tsk_stricmp(static_cast<const tsk_param_t*>(item->data)->name, static_cast<const char*>(name));
}

tsk_bool_t tsk_params_have_param(const tsk_params_L_t* self, const char* name) {
    return tsk_params_get_param_by_name(self, name) ? tsk_true : tsk_false;
}

const tsk_param_t* tsk_params_get_param_by_name(const tsk_params_L_t* self, const char* name) {
    if (!self || !name) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    return static_cast<const tsk_param_t*>(tsk_list_find_object_by_pred(self, tsk_param_pred_by_name, name));
}

const char* tsk_params_get_param_value(const tsk_params_L_t* self, const char* name) {
    const tsk_param_t* param = tsk_params_get_param_by_name(self, name);
    // Null means either absent or present without a value; tsk_params_have_param tells the two
    // apart.
    return param ? param->value : nullptr;
}

int tsk_params_get_param_value_as_int(const tsk_params_L_t* self, const char* name) {
    const char* value = tsk_params_get_param_value(self, name);
    // -1 marks a missing value but may also be a stored one. Text that does not start with a
    // number gives 0.
    return value ? std::atoi(value) : -1;
}

int tsk_params_add_param(tsk_params_L_t** self, const char* name, const char* value) {
    if (!self || tsk_strnullORempty(name)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!*self && !(*self = tsk_list_create())) return -1;
    // Held across lookup and insertion, so that two threads adding the same name to this list
    // cannot both miss it and append it twice.
    tsk_list_lock(*self);
    int ret = 0;
    auto* existing = const_cast<tsk_param_t*>(tsk_params_get_param_by_name(*self, name));
    if (existing) {
        ret = tsk_strupdate(&existing->value, value);
    } else {
        tsk_param_t* param = tsk_param_create(name, value);
        ret = param ? tsk_list_push_back_data(*self, &param) : -1;
    }
    tsk_list_unlock(*self);
    return ret;
}

int tsk_params_add_param_2(tsk_params_L_t** self, const tsk_param_t* param) {
    if (!param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Passes the strings, not the object, so the list never holds param itself.
    return tsk_params_add_param(self, param->name, param->value);
}

int tsk_params_remove_param(tsk_params_L_t* self, const char* name) {
    if (!self || !name) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return tsk_list_remove_item_by_pred(self, tsk_param_pred_by_name, name);
}

int tsk_params_tostring(const tsk_params_L_t* self, const char separator, char** out) {
    if (!self || !out) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_list_lock(const_cast<tsk_params_L_t*>(self));
    int ret = 0;
    bool first = true;
    tsk_list_foreach(item, self) {
        const char sep[2] = {separator, '\0'};
        // Leaves by break rather than return so that the lock is still released. The separator
        // goes before each item but the first, giving "a=1;b" with no trailing ';'.
        if (!first && (ret = tsk_strcat(out, sep)) != 0) break;
        if ((ret = tsk_param_tostring(static_cast<const tsk_param_t*>(item->data), out)) != 0) break;
        first = false;
    }
    tsk_list_unlock(const_cast<tsk_params_L_t*>(self));
    return ret;
}
