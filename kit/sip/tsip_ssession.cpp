/*
 * Creates sessions, applies their settings and tracks who owns them. Both ways in use
 * session_create, which numbers the session and takes a reference on the stack.
 * tsip_ssession_create then marks it owned and applies the caller's settings, while a session
 * opened for an incoming request stays unowned until tsip_ssession_take_ownership claims it.
 * Settings arrive as a variadic list that set_2 walks under the session's mutex.
 */
#include "kit/sip/tsip_ssession.h"

#include <strings.h>

#include <cstdarg>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/sip/tsip_object_p.h"
#include "kit/sip/tsip_stack_p.h"
#include "kit/sip/tsip_text_p.h"

namespace {

// Starts at 1 because 0 is TSIP_SSESSION_INVALID_ID; atomic, so sessions created at the same time
// on different threads get different ids.
std::atomic<tsip_ssession_id_t> g_next_id{1};

// The concrete type that session_create allocates. The dialog goes first because it reaches its
// stack through the session, so the stack reference must still be held then.
struct tsip_ssession_holder : tsip_ssession_s {
    ~tsip_ssession_holder() {
        dialog.reset();
        tsk_object_unref(TSK_OBJECT(stack));
    }
};

// Applies settings as they are met, so those before a bad one stay changed when it returns -1. The
// list must end with sstype_null and its values must have the widths the TSIP_SSESSION_SET macros
// cast to, or va_arg reads the wrong data.
int set_2(tsip_ssession_t* self, va_list* app) {
    std::lock_guard<std::mutex> lock(self->mutex);
    for (;;) {
        auto type = (tsip_ssession_param_type_t)va_arg(*app, int);
        switch (type) {
        case sstype_null:
            return 0;
        case sstype_header: {
            const char* name = va_arg(*app, const char*);
            const char* value = va_arg(*app, const char*);
            if (!name || !*name) return -1;
            tsip_headers_set(&self->headers, name, value);
            break;
        }
        case sstype_unset_header: {
            const char* name = va_arg(*app, const char*);
            if (name) tsip_headers_unset(&self->headers, name);
            break;
        }
        case sstype_caps: {
            const char* name = va_arg(*app, const char*);
            const char* value = va_arg(*app, const char*);
            if (!name || !*name) return -1;
            tsip_params_set(&self->caps, name, value);
            break;
        }
        case sstype_unset_caps: {
            const char* name = va_arg(*app, const char*);
            if (name) tsip_params_remove(&self->caps, name);
            break;
        }
        case sstype_userdata:
            self->userdata = va_arg(*app, const void*);
            break;
        case sstype_to_str:
        case sstype_from_str: {
            const char* text = va_arg(*app, const char*);
            // Parsed before the field is touched, so a URI that fails leaves the previous one;
            // null or empty text clears it.
            tsip_ref<tsip_uri_t> uri;
            if (text && *text) {
                uri.reset(tsip_uri_parse(text, strlen(text)));
                if (!uri) {
                    TSK_DEBUG_ERROR("%s is not a valid SIP URI", text);
                    return -1;
                }
            }
            (type == sstype_to_str ? self->to : self->from) = std::move(uri);
            break;
        }
        case sstype_expires:
            self->expires = va_arg(*app, unsigned);
            break;
        case sstype_silent_hangup:
            self->silent_hangup = va_arg(*app, int) != 0;
            break;
        case sstype_sigcomp_compartment: {
            const char* id = va_arg(*app, const char*);
            self->sigcomp_id = id ? id : "";
            break;
        }
        case sstype_unset_sigcomp_compartment:
            self->sigcomp_id.clear();
            break;
        case sstype_media_type:
            self->media_type = va_arg(*app, unsigned);
            break;
        case sstype_session_timer: {
            const unsigned seconds = va_arg(*app, unsigned);
            const char* refresher = va_arg(*app, const char*);
            // Checked before the timer is stored, so a bad refresher leaves the old one whole.
            // 1800 with "UAC" is kept as 1800 and "uac", while null, empty or "none" leaves the
            // refresher empty.
            if (refresher && *refresher && strcasecmp(refresher, "uac") != 0 &&
                strcasecmp(refresher, "uas") != 0 && strcasecmp(refresher, "none") != 0) {
                TSK_DEBUG_ERROR("%s is not a session refresher", refresher);
                return -1;
            }
            self->session_expires = seconds;
            self->session_refresher.clear();
            if (refresher && strcasecmp(refresher, "uac") == 0) self->session_refresher = "uac";
            if (refresher && strcasecmp(refresher, "uas") == 0) self->session_refresher = "uas";
            break;
        }
        default:
            TSK_DEBUG_ERROR("%d is not a session setting", (int)type);
            return -1;
        }
    }
}

} // namespace

tsip_ssession_t* tsip_stack_internal::session_create(tsip_stack_t* stack, bool incoming) {
    if (!stack) return nullptr;
    tsip_ssession_t* ss = tsip_object_new<tsip_ssession_holder>();
    if (!ss) return nullptr;
    ss->id = g_next_id++;
    // Keeps the stack alive as long as the session; the holder's destructor gives the reference
    // back.
    ss->stack = (tsip_stack_t*)tsk_object_ref(TSK_OBJECT(stack));
    ss->incoming = incoming;
    return ss;
}

tsip_ssession_handle_t* tsip_ssession_create(struct tsip_stack_s* stack, ...) {
    tsip_ssession_t* ss = tsip_stack_internal::session_create(stack, false);
    if (!ss) return nullptr;
    ss->owned = true;
    va_list ap;
    va_start(ap, stack);
    int ret = set_2(ss, &ap);
    va_end(ap);
    if (ret != 0) TSK_OBJECT_SAFE_FREE(ss);
    return ss;
}

int tsip_ssession_set(tsip_ssession_handle_t* self, ...) {
    if (!self) return -1;
    va_list ap;
    va_start(ap, self);
    int ret = set_2(self, &ap);
    va_end(ap);
    return ret;
}

tsip_ssession_id_t tsip_ssession_get_id(const tsip_ssession_handle_t* self) {
    return self ? self->id : TSIP_SSESSION_INVALID_ID;
}

const void* tsip_ssession_get_userdata(const tsip_ssession_handle_t* self) {
    return self ? self->userdata.load() : nullptr;
}

// The pointer is borrowed: no reference is added, so it is good while the session lives.
struct tsip_stack_s* tsip_ssession_get_stack(const tsip_ssession_handle_t* self) {
    return self ? self->stack : nullptr;
}

unsigned tsip_ssession_get_mediatype(const tsip_ssession_handle_t* self) {
    if (!self) return tsip_media_none;
    std::lock_guard<std::mutex> lock(const_cast<tsip_ssession_t*>(self)->mutex);
    return self->media_type;
}

int tsip_ssession_take_ownership(tsip_ssession_handle_t* self) {
    if (!self) return -1;
    bool expected = false;
    // The exchange succeeds for one caller: of two threads claiming the same session, one gets the
    // reference and the other -1.
    if (!self->owned.compare_exchange_strong(expected, true)) return -1;
    tsk_object_ref(TSK_OBJECT(self));
    return 0;
}

bool tsip_ssession_have_ownership(const tsip_ssession_handle_t* self) {
    return self && self->owned.load();
}
