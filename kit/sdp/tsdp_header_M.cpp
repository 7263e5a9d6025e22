/*
 * Builds and edits the media section of a session description: its formats, the lines that belong
 * to it, and its send/receive direction. The object owns its strings and three lists from
 * construction on, and holds counted references to the headers added to it. Lines arrive one by
 * one or through a variadic call, and both routes pass through the same type check and limits.
 * Direction is not stored in a field of its own: it is read from the attribute list on each
 * request and written back there, so hold and resume work by turning the current attribute into
 * two flags, changing one and storing the pair.
 */
#include "kit/sdp/tsdp_header_M.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/sdp/tsdp_internal.h"

using namespace tsdp_internal;

namespace {

// Arguments are read by position and type, so the order and the uint32_t here must match what
// tsdp_header_M_create passes to tsk_object_new.
void* M_ctor(void* self, va_list* app) {
    auto* m = static_cast<tsdp_header_M_t*>(self);
    const char* media = va_arg(*app, const char*);
    const uint32_t port = va_arg(*app, uint32_t);
    const char* proto = va_arg(*app, const char*);
    init_header(TSDP_HEADER(m), tsdp_htype_M);
    // Port 0 is accepted. Because the port travels as 32 bits, 65536 is refused here instead of
    // wrapping to 0.
    if (!is_token(media) || !is_token(proto) || port > TSDP_MAX_PORT) {
        TSK_DEBUG_ERROR("Invalid media line");
        return nullptr;
    }
    m->media = tsk_strdup(media);
    m->port = port;
    m->proto = tsk_strdup(proto);
    m->FMTs = tsk_list_create();
    m->Bandwidths = tsk_list_create();
    m->Attributes = tsk_list_create();
    return (m->media && m->proto && m->FMTs && m->Bandwidths && m->Attributes) ? self : nullptr;
}

// Releasing I, C, K and the lists drops only this object's references; a header that is also held
// elsewhere lives on.
void* M_dtor(void* self) {
    auto* m = static_cast<tsdp_header_M_t*>(self);
    TSK_FREE(m->media);
    TSK_FREE(m->proto);
    TSK_OBJECT_SAFE_FREE(m->FMTs);
    TSK_OBJECT_SAFE_FREE(m->I);
    TSK_OBJECT_SAFE_FREE(m->C);
    TSK_OBJECT_SAFE_FREE(m->Bandwidths);
    TSK_OBJECT_SAFE_FREE(m->K);
    TSK_OBJECT_SAFE_FREE(m->Attributes);
    return self;
}

const tsk_object_def_t M_def = {sizeof(tsdp_header_M_t), M_ctor, M_dtor, nullptr};

// Replaces *slot by a new reference to header.
template <typename T> void replace_ref(T** slot, const tsdp_header_t* header) {
    // The new reference is taken before the old one is released, so storing the header that
    // already sits in the slot cannot destroy it in between.
    tsk_object_t* ref = tsk_object_ref(const_cast<tsdp_header_t*>(header));
    TSK_OBJECT_SAFE_FREE(*slot);
    *slot = static_cast<T*>(ref);
}

// The limit is tested before the reference is taken, so a refused header keeps its count
// unchanged. With max 2048, the 2049th line is refused.
int push_ref(tsk_list_t* list, const tsdp_header_t* header, tsk_size_t max) {
    if (tsk_list_count(list, nullptr, nullptr) >= max) {
        TSK_DEBUG_ERROR("Too many '%c=' lines", tsdp_header_get_name(header->type));
        return -1;
    }
    void* ref = tsk_object_ref(const_cast<tsdp_header_t*>(header));
    return tsk_list_push_back_data(list, &ref);
}

// Direction attributes indexed by [held here][held by the peer].
const char* const kDirections[2][2] = {{"sendrecv", "recvonly"}, {"sendonly", "inactive"}};

// Reads the line's direction as (held here, held by the peer); no direction counts as sendrecv.
void get_direction(const tsdp_header_M_t* m, bool* lo_held, bool* ro_held) {
    // The result is never null, since the lookup falls back to "sendrecv", which leaves both flags
    // false.
    const char* att = tsdp_header_M_get_holdresume_att(m);
    *lo_held = tsk_striequals(att, "sendonly") || tsk_striequals(att, "inactive");
    *ro_held = tsk_striequals(att, "recvonly") || tsk_striequals(att, "inactive");
}

// 0 when the item is a direction attribute other than `except`.
int is_direction_item(const tsk_list_item_t* item, const void* except) {
    // `except` is compared by address, not by name, so another attribute with the same direction
    // still matches. With a null `except`, this test also skips items that carry no data.
    if (!item || item->data == except) return -1;
    for (const auto& row : kDirections) {
        for (const char* att : row) {
            if (tsdp_header_A_pred_by_field(item, att) == 0) return 0;
        }
    }
    return -1;
}

bool has_direction(const tsdp_header_M_t* m) {
    return tsk_list_find_item_by_pred(m->Attributes, is_direction_item, nullptr) != nullptr;
}

} // namespace

const tsk_object_def_t* tsdp_header_M_def_t = &M_def;

tsdp_header_M_t* tsdp_header_M_create(const char* media, uint32_t port, const char* proto) {
    return static_cast<tsdp_header_M_t*>(tsk_object_new(tsdp_header_M_def_t, media, port, proto));
}

// I, C and K are single slots, so adding a second one replaces the first, while B and A lines
// accumulate in order. Types such as t= or a nested m= are refused.
int tsdp_header_M_add_header(tsdp_header_M_t* self, const tsdp_header_t* header) {
    if (!self || !header || !tsdp_header_is_header(header)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    switch (header->type) {
    case tsdp_htype_I:
        replace_ref(&self->I, header);
        return 0;
    case tsdp_htype_C:
        replace_ref(&self->C, header);
        return 0;
    case tsdp_htype_K:
        replace_ref(&self->K, header);
        return 0;
    case tsdp_htype_B:
        return push_ref(self->Bandwidths, header, TSDP_MAX_ATTRIBUTES);
    case tsdp_htype_A:
        return push_ref(self->Attributes, header, TSDP_MAX_ATTRIBUTES);
    default:
        TSK_DEBUG_ERROR("'%c=' is not a media-level line", tsdp_header_get_name(header->type));
        return -1;
    }
}

int tsdp_header_M_add_headers(tsdp_header_M_t* self, ...) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    va_list ap;
    va_start(ap, self);
    const int ret = add_headers(&ap, self, [](void* target, const tsdp_header_t* header) {
        return tsdp_header_M_add_header(static_cast<tsdp_header_M_t*>(target), header);
    });
    va_end(ap);
    return ret;
}

// A format of 64 characters passes and one of 65 does not; the 257th format is refused. Duplicates
// are not checked for, so adding the same one twice stores it twice.
int tsdp_header_M_add_fmt(tsdp_header_M_t* self, const char* fmt) {
    if (!self || !is_token(fmt) || strlen(fmt) > TSDP_MAX_FMT_SIZE) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (tsk_list_count(self->FMTs, nullptr, nullptr) >= TSDP_MAX_FMTS) {
        TSK_DEBUG_ERROR("Too many formats");
        return -1;
    }
    tsk_string_t* s = tsk_string_create(fmt);
    if (!s) return -1;
    return tsk_list_push_back_data(self->FMTs, &s);
}

int tsdp_header_M_remove_fmt(tsdp_header_M_t* self, const char* fmt) {
    if (!self || !fmt) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int ret = -1;
    // Loops because a format may be listed more than once; the result is 0 if at least one entry
    // went and -1 if none matched.
    while (tsk_list_remove_item_by_pred(self->FMTs, tsk_string_pred_icmp, fmt) == 0)
        ret = 0;
    return ret;
}

tsk_bool_t tsdp_header_M_have_fmt(const tsdp_header_M_t* self, const char* fmt) {
    if (!self || !fmt) return tsk_false;
    return tsk_list_find_item_by_pred(self->FMTs, tsk_string_pred_icmp, fmt) ? tsk_true : tsk_false;
}

int tsdp_header_M_clear_fmts(tsdp_header_M_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return tsk_list_clear_items(self->FMTs);
}

// The returned attribute is still owned by the list: the caller gets no reference of its own.
const tsdp_header_A_t* tsdp_header_M_findA_at(const tsdp_header_M_t* self, const char* field,
                                              tsk_size_t index) {
    if (!self || !field) return nullptr;
    return static_cast<const tsdp_header_A_t*>(
        tsk_list_find_object_by_pred_at_index(self->Attributes, tsdp_header_A_pred_by_field, field, index));
}

const tsdp_header_A_t* tsdp_header_M_findA(const tsdp_header_M_t* self, const char* field) {
    return tsdp_header_M_findA_at(self, field, 0);
}

// Finds the first attribute named `field` whose value starts with the format and a space, and
// returns a copy of the rest, which the caller must free. For "rtpmap" and "96", the value "96
// H264/90000" gives "H264/90000".
char* tsdp_header_M_getAValue(const tsdp_header_M_t* self, const char* field, const char* fmt) {
    if (!self || !field || !fmt) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    const size_t fmt_size = strlen(fmt);
    if (fmt_size < 1 || fmt_size > 3) {
        TSK_DEBUG_ERROR("Invalid format '%s'", fmt);
        return nullptr;
    }
    tsk_list_foreach(item, self->Attributes) {
        const auto* a = static_cast<const tsdp_header_A_t*>(item->data);
        if (!a || !a->value || !tsk_striequals(a->field, field)) continue;
        // The space test stops "9" from matching "96 ...". It reads at most the terminator,
        // because the prefix has already matched fmt_size characters.
        if (strncmp(a->value, fmt, fmt_size) == 0 && a->value[fmt_size] == ' ') {
            return tsk_strdup(a->value + fmt_size + 1);
        }
    }
    return nullptr;
}

// When several direction attributes are present, the order of this array decides, not their order
// in the list: "inactive" followed by "sendrecv" yields "sendrecv". The result is a literal and
// must not be freed.
const char* tsdp_header_M_get_holdresume_att(const tsdp_header_M_t* self) {
    for (const char* att : {"sendrecv", "recvonly", "sendonly", "inactive"}) {
        if (tsdp_header_M_findA(self, att)) return att;
    }
    return "sendrecv";
}

int tsdp_header_M_set_holdresume_att(tsdp_header_M_t* self, tsk_bool_t lo_held, tsk_bool_t ro_held) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Any nonzero flag counts as 1. Held here only gives [1][0], "sendonly"; held on both sides
    // gives [1][1], "inactive".
    const char* direction = kDirections[lo_held ? 1 : 0][ro_held ? 1 : 0];
    // The first direction attribute is rewritten in place, so that the attribute order survives.
    tsdp_header_A_t* keep = nullptr;
    tsk_list_foreach(item, self->Attributes) {
        if (is_direction_item(item, nullptr) == 0) {
            keep = static_cast<tsdp_header_A_t*>(item->data);
            break;
        }
    }
    if (!keep) {
        tsdp_header_A_t* a = tsdp_header_A_create(direction, nullptr);
        return a ? tsk_list_push_back_data(self->Attributes, &a) : -1;
    }
    // Drops the other direction attributes, so that the line ends up with a single one. Excluding
    // `keep` is what lets the loop end with that item still in the list.
    while (tsk_list_remove_item_by_pred(self->Attributes, is_direction_item, keep) == 0) {
    }
    TSK_FREE(keep->value);
    return tsk_strupdate(&keep->field, direction);
}

tsk_bool_t tsdp_header_M_is_held(const tsdp_header_M_t* self, tsk_bool_t local) {
    if (!self) return tsk_false;
    if (tsdp_header_M_findA(self, "inactive")) return tsk_true;
    return tsdp_header_M_findA(self, local ? "recvonly" : "sendonly") ? tsk_true : tsk_false;
}

// Sets one side's flag and preserves the other's: from "sendrecv", a local hold gives "sendonly",
// and a peer hold after that gives "inactive". If that side is already held, the attributes stay
// untouched.
int tsdp_header_M_hold(tsdp_header_M_t* self, tsk_bool_t local) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    bool lo_held, ro_held;
    get_direction(self, &lo_held, &ro_held);
    if (local ? lo_held : ro_held) return 0;
    return tsdp_header_M_set_holdresume_att(self, local ? tsk_true : lo_held, local ? ro_held : tsk_true);
}

// Clears one side's flag only, so a local resume from "inactive" gives "recvonly" because the
// peer's hold remains. A line without a direction attribute is left without one.
int tsdp_header_M_resume(tsdp_header_M_t* self, tsk_bool_t local) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!has_direction(self)) return 0;
    bool lo_held, ro_held;
    get_direction(self, &lo_held, &ro_held);
    if (!(local ? lo_held : ro_held)) return 0;
    return tsdp_header_M_set_holdresume_att(self, local ? tsk_false : lo_held, local ? ro_held : tsk_false);
}
