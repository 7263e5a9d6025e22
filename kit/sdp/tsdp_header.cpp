/*
 * Creates, orders, writes and releases the objects behind SDP lines. A constructor reads its
 * arguments from a va_list, checks them and copies the strings; the create functions pass matching
 * arguments through tsk_object_new. For output, append_lines writes a header's own line and then
 * the lines nested under a t= or m=, while append_value writes the part after '=' and repeats the
 * checks, since fields can change after construction. Rank decides where a header goes in a list,
 * and one table links types to letters. Text with a CR or LF is refused in both places, because it
 * would start a new line in the message.
 */
#include "kit/sdp/tsdp_header.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/sdp/tsdp_header_M.h"
#include "kit/sdp/tsdp_internal.h"

namespace tsdp_internal {

// Refuses the empty string, spaces, control characters and DEL. The loop variable is unsigned so
// that bytes from 0x80 up, as in UTF-8, pass instead of comparing as negative. A ':' passes too,
// so callers that use it as a separator test for it themselves.
bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

// The null test must come first, as a string_view cannot be built from a null pointer.
bool is_token(const char* s) {
    return s && is_token(std::string_view(s));
}

// A view can contain a zero byte, which would cut the text short once it is handled as a C string.
// Empty text is valid.
bool is_text(std::string_view s) {
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// Null is refused here, while an empty string is valid; callers for which null is acceptable test
// for it first.
bool is_text(const char* s) {
    if (!s) return false;
    for (; *s; ++s) {
        if (*s == '\r' || *s == '\n') return false;
    }
    return true;
}

// Reads plain decimal digits, without sign or spaces. 20 characters is the length of the largest
// 64-bit value, 18446744073709551615, and leading zeros count towards it. *out is written on
// success alone.
bool parse_uint(std::string_view s, uint64_t max, uint64_t* out) {
    if (s.empty() || s.size() > 20) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = uint64_t(c - '0');
        // Tests for overflow before multiplying. With v = 1844674407370955161, the digit 5 passes
        // and gives the 64-bit maximum, while for 6 the quotient drops to 1844674407370955160 and
        // the number is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    if (v > max) return false;
    *out = v;
    return true;
}

namespace {

// The rank depends on the type alone and is what insert_by_rank sorts by. An unknown type ranks
// one above m=.
int rank_of(tsdp_header_type_t type) {
    switch (type) {
    case tsdp_htype_V:
        return tsdp_htype_V_rank;
    case tsdp_htype_O:
        return tsdp_htype_O_rank;
    case tsdp_htype_S:
        return tsdp_htype_S_rank;
    case tsdp_htype_I:
        return tsdp_htype_I_rank;
    case tsdp_htype_U:
        return tsdp_htype_U_rank;
    case tsdp_htype_E:
        return tsdp_htype_E_rank;
    case tsdp_htype_P:
        return tsdp_htype_P_rank;
    case tsdp_htype_C:
        return tsdp_htype_C_rank;
    case tsdp_htype_B:
        return tsdp_htype_B_rank;
    case tsdp_htype_T:
        return tsdp_htype_T_rank;
    case tsdp_htype_R:
        return tsdp_htype_R_rank;
    case tsdp_htype_Z:
        return tsdp_htype_Z_rank;
    case tsdp_htype_K:
        return tsdp_htype_K_rank;
    case tsdp_htype_A:
        return tsdp_htype_A_rank;
    case tsdp_htype_M:
        return tsdp_htype_M_rank;
    default:
        return tsdp_htype_M_rank + 1;
    }
}

void append_u64(std::string& out, uint64_t v) {
    out += std::to_string(v);
}

// Appends the tokens separated by single spaces; false when one is not a token.
bool append_tokens(std::string& out, std::initializer_list<const char*> tokens) {
    bool first = true;
    for (const char* t : tokens) {
        // Tokens added before a bad one stay in out. tsdp_header_serialize and
        // tsdp_header_tostring build into a local string and drop it on failure, so the partial
        // text does not get out.
        if (!is_token(t)) return false;
        if (!first) out += ' ';
        out += t;
        first = false;
    }
    return true;
}

// Null counts as valid and adds nothing; refused text adds nothing either.
bool append_text(std::string& out, const char* text) {
    if (text && !is_text(text)) return false;
    if (text) out += text;
    return true;
}

// Builds the value of an m= line, for example "audio 5004/2 RTP/AVP 0 8" for port 5004, nports 2
// and the formats "0" and "8". With nports 0 the "/2" part is left out. The lines nested under the
// m= are added by append_lines.
int append_M_value(const tsdp_header_M_t* m, std::string& out) {
    if (!is_token(m->media) || !is_token(m->proto) || m->port > TSDP_MAX_PORT) return -1;
    out += m->media;
    out += ' ';
    append_u64(out, m->port);
    if (m->nports) {
        out += '/';
        append_u64(out, m->nports);
    }
    out += ' ';
    out += m->proto;
    tsk_list_foreach(item, m->FMTs) {
        const tsdp_fmt_t* fmt = static_cast<const tsdp_fmt_t*>(item->data);
        // A list entry without data or with an invalid format fails the whole line instead of
        // being skipped.
        if (!fmt || !is_token(fmt->value)) return -1;
        out += ' ';
        out += fmt->value;
    }
    return 0;
}

} // namespace

// True for the line types treated as occurring at most once. The types b=, e=, p=, t=, r=, a= and
// m= fall to the default, as do unknown ones.
bool is_single(tsdp_header_type_t type) {
    switch (type) {
    case tsdp_htype_V:
    case tsdp_htype_O:
    case tsdp_htype_S:
    case tsdp_htype_I:
    case tsdp_htype_U:
    case tsdp_htype_C:
    case tsdp_htype_Z:
    case tsdp_htype_K:
        return true;
    default:
        return false;
    }
}

// Type and rank belong together: append_value picks the struct to cast to by type, and
// insert_by_rank sorts by rank. A constructor that skipped this call would leave its header
// unwritable and misplaced.
void init_header(tsdp_header_t* self, tsdp_header_type_t type) {
    self->type = type;
    self->rank = rank_of(type);
}

// Reads groups made of a header definition followed by that type's constructor arguments, up to a
// null definition, for example tsdp_header_V_def_t, 0, tsdp_header_S_def_t, "-", nullptr. The
// va_list goes by pointer so that what a constructor reads moves the position on to the next
// group.
int add_headers(va_list* ap, void* target, int (*add)(void* target, const tsdp_header_t* header)) {
    while (const tsk_object_def_t* def = va_arg(*ap, const tsk_object_def_t*)) {
        // Anything but a header definition (a bare attribute name, say) would be read as one.
        if (!is_header_def(def)) {
            TSK_DEBUG_ERROR("Not an SDP header definition");
            return -1;
        }
        tsk_object_t* header = tsk_object_new_2(def, ap);
        // The remaining groups cannot be read once a group's arguments are unknown.
        if (!header) return -1;
        // The reference made here is dropped right after add, so add must take its own to keep the
        // header, as insert_by_rank does. A non-zero result ends the loop, and headers added
        // before it stay in the target.
        const int ret = add(target, static_cast<const tsdp_header_t*>(header));
        tsk_object_unref(header);
        if (ret != 0) return ret;
    }
    return 0;
}

// Keeps the list in ascending rank, with equal ranks in order of insertion. Adding rank 3 to a
// list ranked 1, 3, 3, 5 puts it after the second 3. The list holds its own reference to the
// header.
int insert_by_rank(tsk_list_t* list, const tsdp_header_t* header) {
    if (!list || !header) return -1;
    void* ref = tsk_object_ref(const_cast<tsdp_header_t*>(header));
    tsk_list_lock(list);
    tsk_list_item_t* prev = nullptr;
    for (tsk_list_item_t* cur = list->head; cur; cur = cur->next) {
        const auto* h = static_cast<const tsdp_header_t*>(cur->data);
        // Stops at the first higher rank, so prev ends as the last item that may stand before the
        // new one, or null when the new one goes first.
        if (h && h->rank > header->rank) break;
        prev = cur;
    }
    int ret = 0;
    // Front and back go through tsk_list_push_data so that the list updates its head and tail. An
    // empty list leaves prev null and takes this path too.
    if (!prev || prev == list->tail) {
        ret = tsk_list_push_data(list, &ref, prev ? tsk_true : tsk_false);
    } else if (tsk_list_item_t* item = tsk_list_item_create()) {
        // In the middle, neither head nor tail changes, so linking the item by hand is enough. The
        // new item must get its next pointer before prev is redirected, or the rest of the list
        // would be lost.
        item->data = ref;
        item->next = prev->next;
        prev->next = item;
    } else {
        tsk_object_unref(ref);
        ret = -1;
    }
    tsk_list_unlock(list);
    return ret;
}

// Writes what follows '=' on the header's line, without nested lines. The casts rely on type
// matching the real struct, which init_header sets up. After a failure, out may hold part of the
// value.
int append_value(const tsdp_header_t* self, std::string& out) {
    bool ok = false;
    switch (self->type) {
    case tsdp_htype_A: {
        const auto* a = reinterpret_cast<const tsdp_header_A_t*>(self);
        // A ':' in the field would move the point where a reader splits name from value, so it is
        // refused; the value may contain one. "rtpmap" with "0 PCMU/8000" gives "rtpmap:0
        // PCMU/8000". A null value leaves the colon out, as in "sendrecv", while an empty one
        // keeps it.
        ok = is_token(a->field) && !strchr(a->field, ':');
        if (ok) {
            out += a->field;
            if (a->value) {
                out += ':';
                ok = append_text(out, a->value);
            }
        }
        break;
    }
    case tsdp_htype_B: {
        const auto* b = reinterpret_cast<const tsdp_header_B_t*>(self);
        // The ':' separates type and number, as in "AS:64", so the type itself must not contain
        // one.
        ok = is_token(b->bwtype) && !strchr(b->bwtype, ':');
        if (ok) {
            out += b->bwtype;
            out += ':';
            append_u64(out, b->bandwidth);
        }
        break;
    }
    case tsdp_htype_C: {
        const auto* c = reinterpret_cast<const tsdp_header_C_t*>(self);
        ok = append_tokens(out, {c->nettype, c->addrtype, c->addr});
        break;
    }
    case tsdp_htype_O: {
        const auto* o = reinterpret_cast<const tsdp_header_O_t*>(self);
        // The user name is checked before anything is written; the two ids are numbers and need no
        // check. The three address parts are checked by append_tokens as it adds them.
        ok = is_token(o->username);
        if (ok) {
            out += o->username;
            out += ' ';
            append_u64(out, o->sess_id);
            out += ' ';
            append_u64(out, o->sess_version);
            out += ' ';
            ok = append_tokens(out, {o->nettype, o->addrtype, o->addr});
        }
        break;
    }
    case tsdp_htype_T: {
        const auto* t = reinterpret_cast<const tsdp_header_T_t*>(self);
        append_u64(out, t->start);
        out += ' ';
        append_u64(out, t->stop);
        // Two unsigned numbers cannot be malformed. The r= lines held by the t= are written by
        // append_lines.
        ok = true;
        break;
    }
    case tsdp_htype_V:
        out += std::to_string(reinterpret_cast<const tsdp_header_V_t*>(self)->version);
        ok = reinterpret_cast<const tsdp_header_V_t*>(self)->version >= 0;
        break;
    case tsdp_htype_M:
        ok = append_M_value(reinterpret_cast<const tsdp_header_M_t*>(self), out) == 0;
        break;
    case tsdp_htype_E:
    case tsdp_htype_I:
    case tsdp_htype_K:
    case tsdp_htype_P:
    case tsdp_htype_R:
    case tsdp_htype_S:
    case tsdp_htype_U:
    case tsdp_htype_Z:
        // These eight types share the struct tsdp_header_value_t, so one cast serves them. A null
        // value is written as empty text.
        ok = append_text(out, reinterpret_cast<const tsdp_header_value_t*>(self)->value);
        break;
    default:
        ok = false;
        break;
    }
    if (!ok) {
        // An unknown type has the name '\0', which would put a zero byte into the log text, hence
        // the '?'.
        const char name = tsdp_header_get_name(self->type);
        TSK_DEBUG_ERROR("Invalid '%c=' header", name ? name : '?');
        return -1;
    }
    return 0;
}

namespace {

// A null header is skipped without error, so append_lines can pass the optional i=, c= and k= of
// an m= straight in.
int append_line(const tsdp_header_t* header, std::string& out) {
    if (!header) return 0;
    out += tsdp_header_get_name(header->type);
    out += '=';
    if (append_value(header, out) != 0) return -1;
    out += "\r\n";
    return 0;
}

// Goes back through append_lines, so list entries may have nested lines of their own. A null entry
// fails the list, unlike a null header given to append_line.
int append_list_lines(const tsk_list_t* list, std::string& out) {
    tsk_list_foreach(item, list) {
        if (append_lines(static_cast<const tsdp_header_t*>(item->data), out) != 0) return -1;
    }
    return 0;
}

} // namespace

// Writes the header's line first, then what hangs under it: the repeat lines of a t=, or the
// media-level lines of an m=. Other types end after their own line.
int append_lines(const tsdp_header_t* self, std::string& out) {
    if (!self) return -1;
    if (append_line(self, out) != 0) return -1;
    if (self->type == tsdp_htype_T) {
        return append_list_lines(reinterpret_cast<const tsdp_header_T_t*>(self)->repeat_fields, out);
    }
    if (self->type == tsdp_htype_M) {
        const auto* m = reinterpret_cast<const tsdp_header_M_t*>(self);
        // SDP fixes the order i=, c=, b=, k=, a= within a media section. The || chain evaluates
        // from left to right, which keeps that order, and stops at the first failure.
        if (append_line(TSDP_HEADER_CONST(m->I), out) != 0 ||
            append_line(TSDP_HEADER_CONST(m->C), out) != 0 || append_list_lines(m->Bandwidths, out) != 0 ||
            append_line(TSDP_HEADER_CONST(m->K), out) != 0 || append_list_lines(m->Attributes, out) != 0) {
            return -1;
        }
    }
    return 0;
}

} // namespace tsdp_internal

using namespace tsdp_internal;

// ---- common ------------------------------------------------------------------------------------------

namespace {

struct NameOfType {
    tsdp_header_type_t type;
    char name;
};
// Serves both lookups below. A new header type needs an entry here as well as in rank_of,
// append_value and is_header_def.
constexpr NameOfType kNames[] = {
    {tsdp_htype_A, 'a'}, {tsdp_htype_B, 'b'}, {tsdp_htype_C, 'c'}, {tsdp_htype_E, 'e'}, {tsdp_htype_I, 'i'},
    {tsdp_htype_K, 'k'}, {tsdp_htype_M, 'm'}, {tsdp_htype_O, 'o'}, {tsdp_htype_P, 'p'}, {tsdp_htype_R, 'r'},
    {tsdp_htype_S, 's'}, {tsdp_htype_T, 't'}, {tsdp_htype_U, 'u'}, {tsdp_htype_V, 'v'}, {tsdp_htype_Z, 'z'},
};

} // namespace

// Returns '\0' for a type that is not in the table; callers that print the result must allow for
// that.
char tsdp_header_get_name(tsdp_header_type_t type) {
    for (const auto& n : kNames) {
        if (n.type == type) return n.name;
    }
    return '\0';
}

// Letters are matched case-sensitively, so 'V' gives tsdp_htype_Dummy while 'v' gives the version
// type.
tsdp_header_type_t tsdp_header_get_type(char name) {
    for (const auto& n : kNames) {
        if (n.name == name) return n.type;
    }
    return tsdp_htype_Dummy;
}

namespace tsdp_internal {

// Compares addresses and not contents, so a definition counts as a header solely when it is one of
// these objects. A type left out of the list would be refused by add_headers and by
// tsdp_header_is_header.
bool is_header_def(const tsk_object_def_t* def) {
    const tsk_object_def_t* defs[] = {tsdp_header_A_def_t, tsdp_header_B_def_t, tsdp_header_C_def_t,
                                      tsdp_header_E_def_t, tsdp_header_I_def_t, tsdp_header_K_def_t,
                                      tsdp_header_M_def_t, tsdp_header_O_def_t, tsdp_header_P_def_t,
                                      tsdp_header_R_def_t, tsdp_header_S_def_t, tsdp_header_T_def_t,
                                      tsdp_header_U_def_t, tsdp_header_V_def_t, tsdp_header_Z_def_t};
    for (const tsk_object_def_t* d : defs) {
        if (d == def) return true;
    }
    return false;
}

} // namespace tsdp_internal

// Reads the definition pointer from the bookkeeping that belongs to a tsk object, so the argument
// must be null or come from tsk_object_new; other memory would be misread.
tsk_bool_t tsdp_header_is_header(const tsk_object_t* object) {
    return (object && is_header_def(TSK_OBJECT_HEADER(object)->__def__)) ? tsk_true : tsk_false;
}

// The text is built in a local string first, so a header that fails its checks leaves output
// unchanged. The result holds complete lines with CRLF, including nested ones.
int tsdp_header_serialize(const tsdp_header_t* self, tsk_buffer_t* output) {
    if (!self || !output) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::string text;
    if (append_lines(self, text) != 0) return -1;
    return tsk_buffer_append(output, text.data(), text.size());
}

// Returns just the value: no letter, '=' or line end, and no nested lines. An m= therefore comes
// out without its attributes. The result is a heap string that the caller frees.
char* tsdp_header_tostring(const tsdp_header_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    std::string text;
    if (append_value(self, text) != 0) return nullptr;
    return tsk_strndup(text.data(), text.size());
}

// ---- a= ------------------------------------------------------------------------------------------

namespace {

// The same conditions append_value applies when writing, so a header that passes here can be
// written as long as its fields stay unchanged. A null value is valid and marks an attribute
// without one.
bool valid_attribute(const char* field, const char* value) {
    return is_token(field) && !strchr(field, ':') && (!value || is_text(value));
}

// The va_arg calls must match the arguments of tsdp_header_A_create in order and type, since the
// compiler cannot check them. Both are read before the test, so the list position is past this
// group whatever the outcome.
void* A_ctor(void* self, va_list* app) {
    auto* a = static_cast<tsdp_header_A_t*>(self);
    const char* field = va_arg(*app, const char*);
    const char* value = va_arg(*app, const char*);
    init_header(TSDP_HEADER(a), tsdp_htype_A);
    if (!valid_attribute(field, value)) {
        TSK_DEBUG_ERROR("Invalid attribute");
        return nullptr;
    }
    a->field = tsk_strdup(field);
    a->value = tsk_strdup(value);
    // A missing value copy is an allocation failure only if a value was given; otherwise null is
    // the intended content.
    return (a->field && (!value || a->value)) ? self : nullptr;
}

void* A_dtor(void* self) {
    auto* a = static_cast<tsdp_header_A_t*>(self);
    TSK_FREE(a->field);
    TSK_FREE(a->value);
    return self;
}

const tsk_object_def_t A_def = {sizeof(tsdp_header_A_t), A_ctor, A_dtor, nullptr};

} // namespace

const tsk_object_def_t* tsdp_header_A_def_t = &A_def;

tsdp_header_A_t* tsdp_header_A_create(const char* field, const char* value) {
    return static_cast<tsdp_header_A_t*>(tsk_object_new(tsdp_header_A_def_t, field, value));
}

// Follows the list predicate convention in which 0 means a match. Field names are compared without
// regard to case, and headers of other types give -1, so a mixed list can be searched too.
int tsdp_header_A_pred_by_field(const tsk_list_item_t* item, const void* field) {
    const auto* a = item ? static_cast<const tsdp_header_A_t*>(item->data) : nullptr;
    if (!a || TSDP_HEADER_CONST(a)->type != tsdp_htype_A) return -1;
    return tsk_stricmp(a->field, static_cast<const char*>(field));
}

int tsdp_header_A_removeAll_by_field(tsdp_headers_A_L_t* attributes, const char* field) {
    if (!attributes || !field) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The condition does the work: a call takes out one match and returns 0, and the loop ends
    // once no match is found. Removing nothing is still a success.
    while (tsk_list_remove_item_by_pred(attributes, tsdp_header_A_pred_by_field, field) == 0) {
    }
    return 0;
}

// ---- b= ------------------------------------------------------------------------------------------

namespace {

// bandwidth is read as uint32_t, the type tsdp_header_B_create passes. Code that names this
// definition in an add_headers list must pass the same width, or the arguments after it are
// misread.
void* B_ctor(void* self, va_list* app) {
    auto* b = static_cast<tsdp_header_B_t*>(self);
    const char* bwtype = va_arg(*app, const char*);
    b->bandwidth = va_arg(*app, uint32_t);
    init_header(TSDP_HEADER(b), tsdp_htype_B);
    if (!is_token(bwtype) || strchr(bwtype, ':')) {
        TSK_DEBUG_ERROR("Invalid bandwidth type");
        return nullptr;
    }
    b->bwtype = tsk_strdup(bwtype);
    return b->bwtype ? self : nullptr;
}

void* B_dtor(void* self) {
    TSK_FREE(static_cast<tsdp_header_B_t*>(self)->bwtype);
    return self;
}

const tsk_object_def_t B_def = {sizeof(tsdp_header_B_t), B_ctor, B_dtor, nullptr};

} // namespace

const tsk_object_def_t* tsdp_header_B_def_t = &B_def;

tsdp_header_B_t* tsdp_header_B_create(const char* bwtype, uint32_t bandwidth) {
    return static_cast<tsdp_header_B_t*>(tsk_object_new(tsdp_header_B_def_t, bwtype, bandwidth));
}

// ---- c= ------------------------------------------------------------------------------------------

namespace {

// The three parts are required, and a space within one would be read as a separator, so they must
// be tokens. Nothing is copied until they have passed.
void* C_ctor(void* self, va_list* app) {
    auto* c = static_cast<tsdp_header_C_t*>(self);
    const char* nettype = va_arg(*app, const char*);
    const char* addrtype = va_arg(*app, const char*);
    const char* addr = va_arg(*app, const char*);
    init_header(TSDP_HEADER(c), tsdp_htype_C);
    if (!is_token(nettype) || !is_token(addrtype) || !is_token(addr)) {
        TSK_DEBUG_ERROR("Invalid connection data");
        return nullptr;
    }
    c->nettype = tsk_strdup(nettype);
    c->addrtype = tsk_strdup(addrtype);
    c->addr = tsk_strdup(addr);
    return (c->nettype && c->addrtype && c->addr) ? self : nullptr;
}

void* C_dtor(void* self) {
    auto* c = static_cast<tsdp_header_C_t*>(self);
    TSK_FREE(c->nettype);
    TSK_FREE(c->addrtype);
    TSK_FREE(c->addr);
    return self;
}

const tsk_object_def_t C_def = {sizeof(tsdp_header_C_t), C_ctor, C_dtor, nullptr};

} // namespace

const tsk_object_def_t* tsdp_header_C_def_t = &C_def;

tsdp_header_C_t* tsdp_header_C_create(const char* nettype, const char* addrtype, const char* addr) {
    return static_cast<tsdp_header_C_t*>(tsk_object_new(tsdp_header_C_def_t, nettype, addrtype, addr));
}

// ---- o= ------------------------------------------------------------------------------------------

namespace {

// The two session numbers are read as 64-bit values. tsdp_header_O_create converts them through
// its typed parameters, but in an add_headers list a plain 0 is an int and must be cast to
// uint64_t.
void* O_ctor(void* self, va_list* app) {
    auto* o = static_cast<tsdp_header_O_t*>(self);
    const char* username = va_arg(*app, const char*);
    o->sess_id = va_arg(*app, uint64_t);
    o->sess_version = va_arg(*app, uint64_t);
    const char* nettype = va_arg(*app, const char*);
    const char* addrtype = va_arg(*app, const char*);
    const char* addr = va_arg(*app, const char*);
    init_header(TSDP_HEADER(o), tsdp_htype_O);
    if (!is_token(username) || !is_token(nettype) || !is_token(addrtype) || !is_token(addr)) {
        TSK_DEBUG_ERROR("Invalid origin");
        return nullptr;
    }
    o->username = tsk_strdup(username);
    o->nettype = tsk_strdup(nettype);
    o->addrtype = tsk_strdup(addrtype);
    o->addr = tsk_strdup(addr);
    // One failed copy makes the constructor fail, so a finished o= has its four strings.
    return (o->username && o->nettype && o->addrtype && o->addr) ? self : nullptr;
}

void* O_dtor(void* self) {
    auto* o = static_cast<tsdp_header_O_t*>(self);
    TSK_FREE(o->username);
    TSK_FREE(o->nettype);
    TSK_FREE(o->addrtype);
    TSK_FREE(o->addr);
    return self;
}

const tsk_object_def_t O_def = {sizeof(tsdp_header_O_t), O_ctor, O_dtor, nullptr};

} // namespace

const tsk_object_def_t* tsdp_header_O_def_t = &O_def;

tsdp_header_O_t* tsdp_header_O_create(const char* username, uint64_t sess_id, uint64_t sess_version,
                                      const char* nettype, const char* addrtype, const char* addr) {
    return static_cast<tsdp_header_O_t*>(
        tsk_object_new(tsdp_header_O_def_t, username, sess_id, sess_version, nettype, addrtype, addr));
}

// ---- t= ------------------------------------------------------------------------------------------

namespace {

// The repeat list starts empty and belongs to the header; r= headers placed in it are written
// directly under this t= line. Start and stop are taken as given, without comparing them.
void* T_ctor(void* self, va_list* app) {
    auto* t = static_cast<tsdp_header_T_t*>(self);
    t->start = va_arg(*app, uint64_t);
    t->stop = va_arg(*app, uint64_t);
    init_header(TSDP_HEADER(t), tsdp_htype_T);
    t->repeat_fields = tsk_list_create();
    return t->repeat_fields ? self : nullptr;
}

// The list is itself a reference-counted object, so its reference is dropped instead of its memory
// being freed directly.
void* T_dtor(void* self) {
    TSK_OBJECT_SAFE_FREE(static_cast<tsdp_header_T_t*>(self)->repeat_fields);
    return self;
}

const tsk_object_def_t T_def = {sizeof(tsdp_header_T_t), T_ctor, T_dtor, nullptr};

} // namespace

const tsk_object_def_t* tsdp_header_T_def_t = &T_def;

tsdp_header_T_t* tsdp_header_T_create(uint64_t start, uint64_t stop) {
    return static_cast<tsdp_header_T_t*>(tsk_object_new(tsdp_header_T_def_t, start, stop));
}

// ---- v= ------------------------------------------------------------------------------------------

namespace {

// A negative version is refused here and again by append_value. The struct holds no heap data,
// which is why V_def has no destructor.
void* V_ctor(void* self, va_list* app) {
    auto* v = static_cast<tsdp_header_V_t*>(self);
    v->version = va_arg(*app, int32_t);
    init_header(TSDP_HEADER(v), tsdp_htype_V);
    return v->version >= 0 ? self : nullptr;
}

const tsk_object_def_t V_def = {sizeof(tsdp_header_V_t), V_ctor, nullptr, nullptr};

} // namespace

const tsk_object_def_t* tsdp_header_V_def_t = &V_def;

tsdp_header_V_t* tsdp_header_V_create(int32_t version) {
    return static_cast<tsdp_header_V_t*>(tsk_object_new(tsdp_header_V_def_t, version));
}

// ---- single-text lines ---------------------------------------------------------------------------

namespace {

// One constructor for the eight types whose line is plain text. The type is a template argument
// because the definition calls the constructor with nothing but the object and the va_list. Null
// becomes an empty string, so value is not null after construction.
template <tsdp_header_type_t Type> void* value_ctor(void* self, va_list* app) {
    auto* h = static_cast<tsdp_header_value_t*>(self);
    const char* value = va_arg(*app, const char*);
    init_header(TSDP_HEADER(h), Type);
    if (value && !is_text(value)) {
        TSK_DEBUG_ERROR("Invalid '%c=' value", tsdp_header_get_name(Type));
        return nullptr;
    }
    h->value = tsk_strdup(value ? value : "");
    return h->value ? self : nullptr;
}

void* value_dtor(void* self) {
    TSK_FREE(static_cast<tsdp_header_value_t*>(self)->value);
    return self;
}

// Each type gets a definition object of its own with its own address, although size and destructor
// are the same. is_header_def, which compares addresses, and the constructor's choice of type
// depend on this.
template <tsdp_header_type_t Type>
constexpr tsk_object_def_t value_def = {sizeof(tsdp_header_value_t), value_ctor<Type>, value_dtor, nullptr};

template <tsdp_header_type_t Type> tsdp_header_value_t* value_create(const char* value) {
    return static_cast<tsdp_header_value_t*>(tsk_object_new(&value_def<Type>, value));
}

} // namespace

// These pointers are how other code names the text types, for example as the start of a group in
// add_headers; they point at the same objects value_create uses.
const tsk_object_def_t* tsdp_header_E_def_t = &value_def<tsdp_htype_E>;
const tsk_object_def_t* tsdp_header_I_def_t = &value_def<tsdp_htype_I>;
const tsk_object_def_t* tsdp_header_K_def_t = &value_def<tsdp_htype_K>;
const tsk_object_def_t* tsdp_header_P_def_t = &value_def<tsdp_htype_P>;
const tsk_object_def_t* tsdp_header_R_def_t = &value_def<tsdp_htype_R>;
const tsk_object_def_t* tsdp_header_S_def_t = &value_def<tsdp_htype_S>;
const tsk_object_def_t* tsdp_header_U_def_t = &value_def<tsdp_htype_U>;
const tsk_object_def_t* tsdp_header_Z_def_t = &value_def<tsdp_htype_Z>;

// The eight wrappers from here on differ just in the type they fix. The text is copied, null gives
// an empty value, and text with a line break gives a null result.
tsdp_header_E_t* tsdp_header_E_create(const char* value) {
    return value_create<tsdp_htype_E>(value);
}
tsdp_header_I_t* tsdp_header_I_create(const char* value) {
    return value_create<tsdp_htype_I>(value);
}
tsdp_header_K_t* tsdp_header_K_create(const char* value) {
    return value_create<tsdp_htype_K>(value);
}
tsdp_header_P_t* tsdp_header_P_create(const char* value) {
    return value_create<tsdp_htype_P>(value);
}
// For this header to be written under its t= line, it must go into that header's repeat_fields
// list.
tsdp_header_R_t* tsdp_header_R_create(const char* value) {
    return value_create<tsdp_htype_R>(value);
}
tsdp_header_S_t* tsdp_header_S_create(const char* value) {
    return value_create<tsdp_htype_S>(value);
}
tsdp_header_U_t* tsdp_header_U_create(const char* value) {
    return value_create<tsdp_htype_U>(value);
}
tsdp_header_Z_t* tsdp_header_Z_create(const char* value) {
    return value_create<tsdp_htype_Z>(value);
}
