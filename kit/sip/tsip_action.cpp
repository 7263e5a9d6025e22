/*
 * Builds actions from tagged variadic option lists and merges one action into another.
 * tsip_action_create and tsip_action_set both hand their list to tsip_action_set_2, which reads a
 * type tag, then that tag's arguments, until the null tag. A config option leads from there to
 * tsip_action_merge, so a stored set of options can be reused inside a longer list.
 */
#include "kit/sip/tsip_action.h"

#include "kit/base/tsk_debug.h"
#include "kit/sip/tsip_object_p.h"

const tsk_object_def_t* tsip_action_def_t = &tsip_object_def<tsip_action_t>::def;

// Headers and media parameters accumulate, duplicates included, with those of other last. The
// type, media_type and dtmf fields of self are left as they are.
void tsip_action_merge(tsip_action_t* self, const tsip_action_t* other) {
    if (!self || !other) return;
    self->headers.insert(self->headers.end(), other->headers.begin(), other->headers.end());
    if (other->has_payload) {
        self->payload = other->payload;
        self->has_payload = true;
    }
    // Code 0 means no response line, so a phrase stored with code 0 is not carried over.
    if (other->line_code) {
        self->line_code = other->line_code;
        self->line_phrase = other->line_phrase;
    }
    self->media.insert(self->media.end(), other->media.begin(), other->media.end());
}

// The list is passed by pointer, so reading here advances the caller's own list. Options applied
// before an unknown tag stay in self when -1 is returned.
int tsip_action_set_2(tsip_action_t* self, va_list* app) {
    if (!self || !app) return -1;
    for (;;) {
        auto type = (tsip_action_param_type_t)va_arg(*app, int);
        switch (type) {
        case tsip_aptype_null:
            return 0;
        case tsip_aptype_header: {
            // Both arguments are read before the name is tested; skipping one would put every
            // later read out of step.
            const char* name = va_arg(*app, const char*);
            const char* value = va_arg(*app, const char*);
            if (name && *name) self->headers.emplace_back(name, value ? value : "");
            break;
        }
        case tsip_aptype_payload: {
            const void* data = va_arg(*app, const void*);
            tsk_size_t size = va_arg(*app, tsk_size_t);
            // The last payload option wins, even an empty one: "abc" with size 3, then null with
            // size 5, leaves an empty payload and has_payload false.
            self->payload.assign(data ? (const char*)data : "", data ? size : 0);
            self->has_payload = data && size;
            break;
        }
        case tsip_aptype_resp_line: {
            int code = va_arg(*app, int);
            const char* phrase = va_arg(*app, const char*);
            self->line_code = (short)code;
            self->line_phrase = phrase ? phrase : "";
            break;
        }
        case tsip_aptype_media_int: {
            unsigned media = va_arg(*app, unsigned);
            const char* key = va_arg(*app, const char*);
            int value = va_arg(*app, int);
            if (key) self->media.push_back({media, key, value, false, {}});
            break;
        }
        case tsip_aptype_media_str: {
            unsigned media = va_arg(*app, unsigned);
            const char* key = va_arg(*app, const char*);
            const char* value = va_arg(*app, const char*);
            if (key) self->media.push_back({media, key, 0, true, value ? value : ""});
            break;
        }
        case tsip_aptype_config:
            tsip_action_merge(self, va_arg(*app, const tsip_action_t*));
            break;
        // The arguments of an unknown tag have unknown types, so the rest of the list cannot be
        // read.
        default:
            TSK_DEBUG_ERROR("%d is not an action option", (int)type);
            return -1;
        }
    }
}

int tsip_action_set(tsip_action_t* self, ...) {
    va_list ap;
    va_start(ap, self);
    int ret = tsip_action_set_2(self, &ap);
    va_end(ap);
    return ret;
}

tsip_action_t* tsip_action_create(tsip_action_type_t type, ...) {
    tsip_action_t* action = tsip_object_new<tsip_action_t>();
    if (!action) return nullptr;
    action->type = type;
    va_list ap;
    va_start(ap, type);
    int ret = tsip_action_set_2(action, &ap);
    va_end(ap);
    // Drops the partly filled action; the macro also clears the pointer, which makes the return
    // below null.
    if (ret != 0) TSK_OBJECT_SAFE_FREE(action);
    return action;
}
