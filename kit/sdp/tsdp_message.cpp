/*
 * Builds, queries, serialises and copies a session description held as one list sorted by rank.
 * Additions go through tsdp_message_add_header, which applies the per-type limits before
 * inserting; r= lines bypass the list and hang from the last t=. Lookups, counts and removal scan
 * that list, and the lookups return pointers it still owns. Both output functions and the clone
 * share message_text, and the clone feeds that text back to the parser.
 */
#include "kit/sdp/tsdp_message.h"

#include <string>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"
#include "kit/sdp/tsdp_internal.h"

using namespace tsdp_internal;

namespace {

void* message_ctor(void* self, va_list*) {
    auto* msg = static_cast<tsdp_message_t*>(self);
    msg->headers = tsk_list_create();
    return msg->headers ? self : nullptr;
}

void* message_dtor(void* self) {
    TSK_OBJECT_SAFE_FREE(static_cast<tsdp_message_t*>(self)->headers);
    return self;
}

const tsk_object_def_t message_def = {sizeof(tsdp_message_t), message_ctor, message_dtor, nullptr};

// Returns 0 for a match and -1 otherwise, as the list functions expect; a null item or null data
// counts as no match.
int pred_by_type(const tsk_list_item_t* item, const void* type) {
    const auto* h = item ? static_cast<const tsdp_header_t*>(item->data) : nullptr;
    return (h && h->type == *static_cast<const tsdp_header_type_t*>(type)) ? 0 : -1;
}

tsk_size_t max_of(tsdp_header_type_t type) {
    switch (type) {
    case tsdp_htype_M:
        return TSDP_MAX_MEDIA;
    case tsdp_htype_A:
        return TSDP_MAX_ATTRIBUTES;
    default:
        return TSDP_MAX_LINES;
    }
}

} // namespace

const tsk_object_def_t* tsdp_message_def_t = &message_def;

tsdp_message_t* tsdp_message_create() {
    return static_cast<tsdp_message_t*>(tsk_object_new(tsdp_message_def_t));
}

tsdp_message_t* tsdp_message_create_empty(const char* addr, tsk_bool_t ipv6, uint64_t version) {
    if (!is_token(addr)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tsdp_message_t* msg = tsdp_message_create();
    if (!msg) return nullptr;
    if (tsdp_message_add_headers(
            msg, TSDP_HEADER_V_VA_ARGS(0),
            TSDP_HEADER_O_VA_ARGS("zavrel", 2012, version, "IN", ipv6 ? "IP6" : "IP4", addr),
            TSDP_HEADER_S_VA_ARGS("-"), TSDP_HEADER_T_VA_ARGS(0, 0), nullptr) != 0) {
        // A failure part way leaves some headers in place, so the whole message is dropped; the
        // return below relies on the macro setting msg to null.
        TSK_OBJECT_SAFE_FREE(msg);
    }
    return msg;
}

int tsdp_message_add_header(tsdp_message_t* self, const tsdp_header_t* header) {
    if (!self || !header || !tsdp_header_is_header(header)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsdp_header_type_t type = header->type;
    if (type == tsdp_htype_R) {
        // The last t= has index count - 1. Without a t= that is 0 - 1, an index no header has, so
        // the lookup gives null and the r= is refused.
        auto* t =
            const_cast<tsdp_header_T_t*>(reinterpret_cast<const tsdp_header_T_t*>(tsdp_message_get_headerAt(
                self, tsdp_htype_T, tsdp_message_get_header_count(self, tsdp_htype_T) - 1)));
        if (!t) {
            TSK_DEBUG_ERROR("'r=' without 't='");
            return -1;
        }
        if (tsk_list_count(t->repeat_fields, nullptr, nullptr) >= TSDP_MAX_LINES) return -1;
        void* ref = tsk_object_ref(const_cast<tsdp_header_t*>(header));
        return tsk_list_push_back_data(t->repeat_fields, &ref);
    }
    // Limits are checked before inserting, so a refused header leaves the message unchanged. With
    // one s= present the count is 1 and a second s= fails; a first one sees 0 and passes.
    const tsk_size_t count = tsk_list_count(self->headers, pred_by_type, &type);
    if ((is_single(type) && count > 0) || count >= max_of(type)) {
        TSK_DEBUG_ERROR("Too many '%c=' lines", tsdp_header_get_name(type));
        return -1;
    }
    return insert_by_rank(self->headers, header);
}

int tsdp_message_add_headers(tsdp_message_t* self, ...) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    va_list ap;
    va_start(ap, self);
    const int ret = add_headers(&ap, self, [](void* target, const tsdp_header_t* header) {
        return tsdp_message_add_header(static_cast<tsdp_message_t*>(target), header);
    });
    va_end(ap);
    return ret;
}

int tsdp_message_remove_header(tsdp_message_t* self, tsdp_header_type_t type) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int removed = 0;
    // Each call takes out one match, so the loop runs until none is left; an absent type gives 0,
    // not -1. An r= is not found here, since it is stored under its t=.
    while (tsk_list_remove_item_by_pred(self->headers, pred_by_type, &type) == 0)
        ++removed;
    return removed;
}

const tsdp_header_t* tsdp_message_get_headerAt(const tsdp_message_t* self, tsdp_header_type_t type,
                                               tsk_size_t index) {
    if (!self) return nullptr;
    return static_cast<const tsdp_header_t*>(
        tsk_list_find_object_by_pred_at_index(self->headers, pred_by_type, &type, index));
}

tsk_size_t tsdp_message_get_header_count(const tsdp_message_t* self, tsdp_header_type_t type) {
    return self ? tsk_list_count(self->headers, pred_by_type, &type) : 0;
}

const tsdp_header_A_t* tsdp_message_get_headerA(const tsdp_message_t* self, const char* field) {
    if (!self || !field) return nullptr;
    // The list mixes header types, so the cast relies on the predicate matching a= headers alone.
    // Attributes inside m= lines are not searched.
    return static_cast<const tsdp_header_A_t*>(
        tsk_list_find_object_by_pred(self->headers, tsdp_header_A_pred_by_field, field));
}

const tsdp_header_M_t* tsdp_message_find_media(const tsdp_message_t* self, const char* media) {
    if (!self || !media) return nullptr;
    tsk_list_foreach(item, self->headers) {
        const auto* h = static_cast<const tsdp_header_t*>(item->data);
        if (h && h->type == tsdp_htype_M &&
            tsk_striequals(reinterpret_cast<const tsdp_header_M_t*>(h)->media, media)) {
            return reinterpret_cast<const tsdp_header_M_t*>(h);
        }
    }
    return nullptr;
}

namespace {

int message_text(const tsdp_message_t* self, std::string& out) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_list_foreach(item, self->headers) {
        if (append_lines(static_cast<const tsdp_header_t*>(item->data), out) != 0) return -1;
    }
    return 0;
}

} // namespace

int tsdp_message_serialize(const tsdp_message_t* self, tsk_buffer_t* output) {
    std::string text;
    text.reserve(2048);
    // The text is completed before output is touched, so a header that cannot be written adds
    // nothing to the buffer.
    if (!output || message_text(self, text) != 0) return -1;
    return tsk_buffer_append(output, text.data(), text.size());
}

char* tsdp_message_tostring(const tsdp_message_t* self) {
    std::string text;
    text.reserve(2048);
    if (message_text(self, text) != 0) return nullptr;
    return tsk_strndup(text.data(), text.size());
}

tsdp_message_t* tsdp_message_clone(const tsdp_message_t* self) {
    std::string text;
    if (message_text(self, text) != 0) return nullptr;
    // parse() rejects zero bytes as "no data", so a message without headers is copied by creating
    // a new one.
    if (text.empty()) return tsdp_message_create();
    std::string error;
    // The version check is off because a built message may lack v=. The parser's size and count
    // bounds still apply, so a message exceeding them cannot be cloned.
    tsdp_message_t* copy = parse(text.data(), text.size(), false, &error);
    if (!copy) TSK_DEBUG_ERROR("Failed to clone SDP message: %s", error.c_str());
    return copy;
}
