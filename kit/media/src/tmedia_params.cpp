/*
 * Builds media parameters, singly or as a list read from variadic arguments. Each argument group
 * is a set or get marker followed by media type, plugin type, value type, key and value, and a
 * zero marker ends the list. A set parameter holds its own copy of the value, or a reference for
 * objects, while a get parameter only carries the caller's pointer. The destructor relies on the
 * same split, so creation and destruction must change together.
 */
#include "kit/media/tmedia_params.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"

namespace {

void* param_ctor(void* self, va_list*) {
    return self;
}

void* param_dtor(void* self) {
    tmedia_param_t* param = TMEDIA_PARAM(self);
    tsk_free((void**)&param->key);
    // The value of a get parameter belongs to the caller and must not be released here.
    if (param->access == tmedia_pat_set) {
        switch (param->value_type) {
        // Objects were taken by reference and give that reference back; the other value types were
        // heap copies and are freed.
        case tmedia_pvt_pobject:
            TSK_OBJECT_SAFE_FREE(param->value);
            break;
        default:
            tsk_free(&param->value);
            break;
        }
    }
    return self;
}

const tsk_object_def_t kParamDef = {sizeof(tmedia_param_t), param_ctor, param_dtor, nullptr};

} // namespace

const tsk_object_def_t* tmedia_param_def_t = &kParamDef;

tmedia_param_t* tmedia_param_create(tmedia_param_access_t access, tmedia_type_t media_type,
                                    tmedia_param_plugin_type_t plugin_type,
                                    tmedia_param_value_type_t value_type, const char* key, void* value) {
    // Null is accepted as a value only for objects and strings. The integer types are read through
    // the pointer, so they need a real address.
    if (!key || (!value && (value_type != tmedia_pvt_pobject && value_type != tmedia_pvt_pchar))) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tmedia_param_t* param = (tmedia_param_t*)tsk_object_new(tmedia_param_def_t);
    if (!param) {
        TSK_DEBUG_ERROR("Failed to create media parameter");
        return nullptr;
    }
    param->access = access;
    param->media_type = media_type;
    param->plugin_type = plugin_type;
    param->value_type = value_type;
    param->key = tsk_strdup(key);
    if (access == tmedia_pat_get) {
        param->value = value; // the caller's out-pointer
        return param;
    }
    // From here on the access is set. For integers, value is the address of the number, not the
    // number itself, and the copy lets the caller's variable go out of scope before the parameter
    // is used.
    switch (value_type) {
    case tmedia_pvt_int32:
        if ((param->value = tsk_calloc(1, sizeof(int32_t))))
            std::memcpy(param->value, value, sizeof(int32_t));
        break;
    case tmedia_pvt_int64:
        if ((param->value = tsk_calloc(1, sizeof(int64_t))))
            std::memcpy(param->value, value, sizeof(int64_t));
        break;
    case tmedia_pvt_pchar:
        param->value = tsk_strdup((const char*)value);
        break;
    case tmedia_pvt_pobject:
        param->value = tsk_object_ref(value);
        break;
    }
    return param;
}

int tmedia_params_add_param(tmedia_param_list** self, tmedia_param_access_t access, tmedia_type_t media_type,
                            tmedia_param_plugin_type_t plugin_type, tmedia_param_value_type_t value_type,
                            const char* key, void* value) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A null *self starts a new list, so callers can begin with an empty pointer and add
    // repeatedly.
    if (!*self && !(*self = tsk_list_create())) return -1;
    tmedia_param_t* param = tmedia_param_create(access, media_type, plugin_type, value_type, key, value);
    if (param) tsk_list_push_back_data(*self, &param);
    return 0;
}

namespace {

// Reads the groups that follow `marker` until the terminator.
tmedia_param_list* read_groups(int marker, va_list* app) {
    // Created before the first marker is examined, so a call holding only the terminator yields an
    // empty list.
    tmedia_param_list* params = tsk_list_create();
    while (marker != 0) {
        if (marker != TMEDIA_PARAM_MARKER_SET && marker != TMEDIA_PARAM_MARKER_GET) {
            // Callers never pass this; the words after it cannot be trusted, so stop here.
            TSK_DEBUG_ERROR("%d NOT a valid pname", marker);
            break;
        }
        // The reads must follow the order in which callers pass the group, and enums are fetched
        // as int because that is how they are passed here. For a set marker, five values and then
        // 0, one pass consumes the five values, reads the 0 and ends the loop.
        tmedia_type_t media_type = (tmedia_type_t)va_arg(*app, int);
        auto plugin_type = (tmedia_param_plugin_type_t)va_arg(*app, int);
        auto value_type = (tmedia_param_value_type_t)va_arg(*app, int);
        const char* key = va_arg(*app, const char*);
        void* value = (void*)va_arg(*app, const void*);
        tmedia_params_add_param(&params, marker == TMEDIA_PARAM_MARKER_SET ? tmedia_pat_set : tmedia_pat_get,
                                media_type, plugin_type, value_type, key, value);
        marker = va_arg(*app, int);
    }
    return params;
}

} // namespace

tmedia_param_list* tmedia_params_create_2(va_list* app) {
    if (!app) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    // Here the first marker is still in the argument list, whereas tmedia_params_create receives
    // it as its named parameter, which va_start needs.
    int marker = va_arg(*app, int);
    return read_groups(marker, app);
}

tmedia_param_list* tmedia_params_create(int first_marker, ...) {
    va_list ap;
    va_start(ap, first_marker);
    tmedia_param_list* params = read_groups(first_marker, &ap);
    va_end(ap);
    return params;
}
