/*
 * Parses, merges and writes the quality-of-service preconditions that an SDP media line carries in
 * its curr, des and conf attributes. A status line is either end-to-end, with one send and receive
 * pair, or segmented, with a local and a remote pair. Both variants start with a common part whose
 * type field tells the generic functions which struct to cast to. Typically the peer's line is
 * parsed from its SDP, merged into our own line by the set_ro functions, and our line is written
 * back out. The canresume functions then tell whether the mandatory preconditions are met.
 */
#include "kit/media/tmedia_qos.h"

#include <cstdio>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/media/tmedia_codec.h"
#include "kit/sdp/tsdp_header_M.h"

namespace {

const char* strength_tostring(tmedia_qos_strength_t strength) {
    switch (strength) {
    case tmedia_qos_strength_none:
        return "none";
    case tmedia_qos_strength_failure:
        return "failure";
    case tmedia_qos_strength_optional:
        return "optional";
    case tmedia_qos_strength_mandatory:
        return "mandatory";
    default:
        return "unknown";
    }
}

// Text that matches no known word gives unknown. Since canresume holds back only for mandatory,
// such a strength does not block.
tmedia_qos_strength_t strength_fromstring(const char* text) {
    if (tmedia_str_equals_fcase(text, "none")) return tmedia_qos_strength_none;
    if (tmedia_str_equals_fcase(text, "mandatory")) return tmedia_qos_strength_mandatory;
    if (tmedia_str_equals_fcase(text, "optional")) return tmedia_qos_strength_optional;
    if (tmedia_str_equals_fcase(text, "failure")) return tmedia_qos_strength_failure;
    return tmedia_qos_strength_unknown;
}

// Unmatched text gives the same result as the word none, which in a curr attribute clears both
// current flags.
tmedia_qos_direction_t direction_fromstring(const char* text) {
    if (tmedia_str_equals_fcase(text, "send")) return tmedia_qos_direction_send;
    if (tmedia_str_equals_fcase(text, "recv")) return tmedia_qos_direction_recv;
    if (tmedia_str_equals_fcase(text, "sendrecv")) return tmedia_qos_direction_sendrecv;
    return tmedia_qos_direction_none;
}

// Turns a pair of flags into the SDP direction word, taken from the confirm flags when use_confirm
// is set and from the current flags otherwise. With send set and recv clear the result is "send".
const char* direction_word(const tmedia_qos_status_t& send, const tmedia_qos_status_t& recv,
                           bool use_confirm) {
    const bool s = use_confirm ? send.confirm : send.current;
    const bool r = use_confirm ? recv.confirm : recv.current;
    if (s && r) return "sendrecv";
    if (r) return "recv";
    if (s) return "send";
    return "none";
}

void* tline_ctor(void* self, va_list* app) {
    // The strength is read but not stored: this constructor serves two struct layouts, so the
    // create functions fill in type and strengths afterwards. It is read as int because the
    // callers cast it to int for the variadic call.
    const tmedia_qos_strength_t strength = (tmedia_qos_strength_t)va_arg(*app, int);
    (void)strength;
    return self;
}
void* tline_dtor(void* self) {
    return self;
}

const tsk_object_def_t kE2eDef = {sizeof(tmedia_qos_tline_e2e_t), tline_ctor, tline_dtor, nullptr};
const tsk_object_def_t kSegmentedDef = {sizeof(tmedia_qos_tline_segmented_t), tline_ctor, tline_dtor,
                                        nullptr};

// Calls fn(value) for each attribute `name` of the line, logging the ones without value.
template <typename Fn> void for_each_value(const tsdp_header_M_t* m, const char* name, Fn fn) {
    const tsdp_header_A_t* A;
    // The lookup returns null past the last matching attribute, which ends the loop.
    for (tsk_size_t i = 0; (A = tsdp_header_M_findA_at(m, name, i)); ++i) {
        // Attributes without a value are logged and skipped, so the callbacks can pass the text
        // straight to sscanf.
        if (tsk_strnullORempty(A->value)) {
            TSK_DEBUG_ERROR("Failed to parse a=%s:%s", A->field, A->value ? A->value : "");
            continue;
        }
        fn(A->value);
    }
}

// Flags add up over several curr attributes: send followed by recv leaves both set. Only none
// clears, and it clears both, so the order of the attributes matters.
void apply_current(tmedia_qos_status_t* send, tmedia_qos_status_t* recv, tmedia_qos_direction_t dir) {
    switch (dir) {
    case tmedia_qos_direction_none:
        send->current = recv->current = 0;
        break;
    case tmedia_qos_direction_send:
        send->current = 1;
        break;
    case tmedia_qos_direction_recv:
        recv->current = 1;
        break;
    case tmedia_qos_direction_sendrecv:
        send->current = recv->current = 1;
        break;
    }
}

// Works on direction bits, so sendrecv must contain both the send and the recv bit. A mandatory
// send followed by an optional recv leaves send mandatory and recv optional, because each call
// touches only the directions it names.
void apply_strength(tmedia_qos_strength_t* send, tmedia_qos_strength_t* recv, tmedia_qos_direction_t dir,
                    tmedia_qos_strength_t strength) {
    if (dir & tmedia_qos_direction_send) *send = strength;
    if (dir & tmedia_qos_direction_recv) *recv = strength;
}

// Confirm flags are only ever set here; clearing them is left to the set_ro functions.
void apply_confirm(tmedia_qos_status_t* send, tmedia_qos_status_t* recv, tmedia_qos_direction_t dir) {
    if (dir & tmedia_qos_direction_send) send->confirm = 1;
    if (dir & tmedia_qos_direction_recv) recv->confirm = 1;
}

// Formats with one or two strings. Callers with a single placeholder leave b out, and printf-style
// formatting ignores the surplus argument.
void add_att(tsdp_header_M_t* m, const char* name, const char* fmt, const char* a, const char* b = nullptr) {
    char* value = nullptr;
    tsk_sprintf(&value, fmt, a, b);
    tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS(name, value), tsk_null);
    tsk_free((void**)&value);
}

void add_des(tsdp_header_M_t* m, const char* segment, tmedia_qos_strength_t send,
             tmedia_qos_strength_t recv) {
    char* value = nullptr;
    // Equal strengths fit in one attribute, such as "qos mandatory e2e sendrecv". Different ones
    // need two, for example "qos mandatory e2e send" and "qos optional e2e recv".
    if (send == recv) {
        tsk_sprintf(&value, "qos %s %s sendrecv", strength_tostring(send), segment);
        tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("des", value), tsk_null);
    } else {
        tsk_sprintf(&value, "qos %s %s send", strength_tostring(send), segment);
        tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("des", value), tsk_null);
        tsk_sprintf(&value, "qos %s %s recv", strength_tostring(recv), segment);
        tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("des", value), tsk_null);
    }
    tsk_free((void**)&value);
}

// Only a mandatory precondition that is not yet current holds things back; an unmet optional one
// does not.
bool cannot_resume(const tmedia_qos_status_t& status, tmedia_qos_strength_t strength) {
    return strength == tmedia_qos_strength_mandatory && !status.current;
}

} // namespace

const tsk_object_def_t* tmedia_qos_tline_e2e_def_t = &kE2eDef;
const tsk_object_def_t* tmedia_qos_tline_segmented_def_t = &kSegmentedDef;

tmedia_qos_tline_e2e_t* tmedia_qos_tline_e2e_create(tmedia_qos_strength_t strength) {
    // The cast to int matches the va_arg type that the constructor reads.
    auto* line = (tmedia_qos_tline_e2e_t*)tsk_object_new(tmedia_qos_tline_e2e_def_t, (int)strength);
    if (line) {
        line->__tline__.type = tmedia_qos_stype_e2e;
        line->send_strength = line->recv_strength = strength;
    }
    return line;
}

tmedia_qos_tline_segmented_t* tmedia_qos_tline_segmented_create(tmedia_qos_strength_t strength) {
    auto* line =
        (tmedia_qos_tline_segmented_t*)tsk_object_new(tmedia_qos_tline_segmented_def_t, (int)strength);
    if (line) {
        line->__tline__.type = tmedia_qos_stype_segmented;
        line->local_send_strength = line->local_recv_strength = strength;
        line->remote_send_strength = line->remote_recv_strength = strength;
    }
    return line;
}

// Creates the variant for the type and returns it as the common part. A type that is neither of
// the two gives null.
tmedia_qos_tline_t* tmedia_qos_tline_create(tmedia_qos_stype_t type, tmedia_qos_strength_t strength) {
    switch (type) {
    case tmedia_qos_stype_e2e:
        return TMEDIA_QOS_TLINE(tmedia_qos_tline_e2e_create(strength));
    case tmedia_qos_stype_segmented:
        return TMEDIA_QOS_TLINE(tmedia_qos_tline_segmented_create(strength));
    default:
        return nullptr;
    }
}

// Decides the variant from the first curr attribute alone: "qos e2e none" is end-to-end and "qos
// local none" is segmented. No curr attribute, or one without a value, means there are no
// preconditions to handle.
tmedia_qos_stype_t tmedia_qos_get_type(const tsdp_header_M_t* m) {
    const tsdp_header_A_t* A = m ? tsdp_header_M_findA(m, "curr") : nullptr;
    if (!A) return tmedia_qos_stype_none;
    if (tsk_strnullORempty(A->value)) {
        TSK_DEBUG_ERROR("Failed to parse a=%s:%s", A->field, A->value ? A->value : "");
        return tmedia_qos_stype_none;
    }
    // Room for the 10 characters that %10s may store plus the terminator. Zeroing matters because
    // a value that does not scan leaves the buffer untouched, and it then counts as segmented.
    char word[11] = {0};
    std::sscanf(A->value, "qos %10s", word);
    return tsk_striequals(word, "e2e") ? tmedia_qos_stype_e2e : tmedia_qos_stype_segmented;
}

// Returns null when the media line carries no usable curr attribute, and also for a null line,
// which get_type reports as none.
tmedia_qos_tline_t* tmedia_qos_tline_from_sdp(const tsdp_header_M_t* m) {
    switch (tmedia_qos_get_type(m)) {
    case tmedia_qos_stype_e2e:
        return TMEDIA_QOS_TLINE(tmedia_qos_tline_e2e_from_sdp(m));
    case tmedia_qos_stype_segmented:
        return TMEDIA_QOS_TLINE(tmedia_qos_tline_segmented_from_sdp(m));
    default:
        return nullptr;
    }
}

tmedia_qos_tline_e2e_t* tmedia_qos_tline_e2e_from_sdp(const tsdp_header_M_t* m) {
    if (!m) {
        TSK_DEBUG_ERROR("invalid parameter");
        return nullptr;
    }
    // Strengths start as unknown, so a direction that no des attribute mentions stays unknown.
    tmedia_qos_tline_e2e_t* line = tmedia_qos_tline_e2e_create(tmedia_qos_strength_unknown);
    if (!line) return nullptr;
    // Shared by the three callbacks below. Ten characters are enough for the longest known words,
    // "mandatory" with 9 and "sendrecv" with 8.
    char w1[11], w2[11];
    for_each_value(m, "curr", [&](const char* value) {
        // The literal e2e in the format filters out other segments, since sscanf then stops before
        // storing a word. "qos e2e send" stores "send" and sets the current flag of send.
        if (std::sscanf(value, "qos e2e %10s", w1) == 1)
            apply_current(&line->send, &line->recv, direction_fromstring(w1));
    });
    for_each_value(m, "des", [&](const char* value) {
        // The count must be 2: "qos mandatory local send" fills only the first word before failing
        // on e2e, and is ignored.
        if (std::sscanf(value, "qos %10s e2e %10s", w1, w2) == 2) {
            apply_strength(&line->send_strength, &line->recv_strength, direction_fromstring(w2),
                           strength_fromstring(w1));
        }
    });
    for_each_value(m, "conf", [&](const char* value) {
        if (std::sscanf(value, "qos e2e %10s", w1) == 1)
            apply_confirm(&line->send, &line->recv, direction_fromstring(w1));
    });
    return line;
}

// Segments are stored under the names the text uses, so in a peer's line local means the peer's
// side. The swap to our point of view happens later, in tmedia_qos_tline_segmented_set_ro.
tmedia_qos_tline_segmented_t* tmedia_qos_tline_segmented_from_sdp(const tsdp_header_M_t* m) {
    if (!m) {
        TSK_DEBUG_ERROR("invalid parameter");
        return nullptr;
    }
    tmedia_qos_tline_segmented_t* line = tmedia_qos_tline_segmented_create(tmedia_qos_strength_unknown);
    if (!line) return nullptr;
    char w1[11], w2[11], w3[11];
    auto is_local = [](const char* segment) { return tmedia_str_equals_fcase(segment, "local"); };
    for_each_value(m, "curr", [&](const char* value) {
        if (std::sscanf(value, "qos %10s %10s", w1, w2) != 2) return;
        // Every segment word other than local is handled as remote.
        if (is_local(w1)) {
            apply_current(&line->local_send, &line->local_recv, direction_fromstring(w2));
        } else {
            apply_current(&line->remote_send, &line->remote_recv, direction_fromstring(w2));
        }
    });
    for_each_value(m, "des", [&](const char* value) {
        // In des the strength comes first, so the segment is the second word here, while in curr
        // and conf it is the first.
        if (std::sscanf(value, "qos %10s %10s %10s", w1, w2, w3) != 3) return;
        if (is_local(w2)) {
            apply_strength(&line->local_send_strength, &line->local_recv_strength, direction_fromstring(w3),
                           strength_fromstring(w1));
        } else {
            apply_strength(&line->remote_send_strength, &line->remote_recv_strength, direction_fromstring(w3),
                           strength_fromstring(w1));
        }
    });
    for_each_value(m, "conf", [&](const char* value) {
        if (std::sscanf(value, "qos %10s %10s", w1, w2) != 2) return;
        if (is_local(w1)) {
            apply_confirm(&line->local_send, &line->local_recv, direction_fromstring(w2));
        } else {
            apply_confirm(&line->remote_send, &line->remote_recv, direction_fromstring(w2));
        }
    });
    return line;
}

int tmedia_qos_tline_e2e_to_sdp(const tmedia_qos_tline_e2e_t* self, tsdp_header_M_t* m) {
    if (!self || !m) {
        TSK_DEBUG_ERROR("invalid parameter");
        return -1;
    }
    // With send current, recv not current and both strengths mandatory, this writes curr as "qos
    // e2e send" and des as "qos mandatory e2e sendrecv".
    add_att(m, "curr", "qos e2e %s", direction_word(self->send, self->recv, false));
    add_des(m, "e2e", self->send_strength, self->recv_strength);
    // Written only while we want the peer to confirm our receive direction, a flag that
    // tmedia_qos_tline_e2e_set_ro sets and clears.
    if (self->recv.confirm)
        tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("conf", "qos e2e recv"), tsk_null);
    return 0;
}

int tmedia_qos_tline_segmented_to_sdp(const tmedia_qos_tline_segmented_t* self, tsdp_header_M_t* m) {
    if (!self || !m) {
        TSK_DEBUG_ERROR("invalid parameter");
        return -1;
    }
    add_att(m, "curr", "qos local %s", direction_word(self->local_send, self->local_recv, false));
    add_att(m, "curr", "qos remote %s", direction_word(self->remote_send, self->remote_recv, false));
    add_des(m, "local", self->local_send_strength, self->local_recv_strength);
    add_des(m, "remote", self->remote_send_strength, self->remote_recv_strength);
    // The test keeps a conf attribute with direction none from being written. With only the remote
    // recv flag set, the value is "qos remote recv".
    if (self->remote_send.confirm || self->remote_recv.confirm) {
        add_att(m, "conf", "qos remote %s", direction_word(self->remote_send, self->remote_recv, true));
    }
    return 0;
}

// Picks the writer from the type field. Returns -1 for a null argument and -2 for a type that is
// neither variant.
int tmedia_qos_tline_to_sdp(const tmedia_qos_tline_t* self, tsdp_header_M_t* m) {
    if (!self || !m) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    switch (self->type) {
    case tmedia_qos_stype_e2e:
        return tmedia_qos_tline_e2e_to_sdp((const tmedia_qos_tline_e2e_t*)self, m);
    case tmedia_qos_stype_segmented:
        return tmedia_qos_tline_segmented_to_sdp((const tmedia_qos_tline_segmented_t*)self, m);
    default:
        TSK_DEBUG_ERROR("Invalid type");
        return -2;
    }
}

// Merges the peer's line ro into ours, and the first matching case wins. The directions cross
// over, because what the peer sends is what we receive.
int tmedia_qos_tline_e2e_set_ro(tmedia_qos_tline_e2e_t* self, const tmedia_qos_tline_e2e_t* ro) {
    if (!self || !ro) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The peer asks for confirmation of its receive direction, which is our send direction. Our
    // receive flags stay as they are.
    if (ro->recv.confirm) {
        self->send.current = 1;
    } else if (ro->send.current) {
        // The peer can already send, so our receive side is met and the request for confirmation
        // is dropped.
        self->recv.current = 1;
        self->recv.confirm = 0;
        self->send.current = 1;
    } else if (!self->recv.current) {
        // If the peer's first line has nothing current, this flag makes our SDP carry conf "qos
        // e2e recv". Once a later line reports send as current, the case above sets both current
        // flags and clears it again.
        self->recv.confirm = 1; // ask the peer to confirm
    }
    return 0;
}

int tmedia_qos_tline_segmented_set_ro(tmedia_qos_tline_segmented_t* self,
                                      const tmedia_qos_tline_segmented_t* ro) {
    if (!self || !ro) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // If the peer reports its own receive side ready, or asks us to confirm ours, our local side
    // is marked current and our own request is withdrawn. Otherwise we ask the peer for
    // confirmation. The send direction below follows the same pattern.
    if (ro->local_recv.current || ro->remote_recv.confirm) {
        self->remote_recv.confirm = 0;
        self->local_recv.current = 1;
    } else {
        self->remote_recv.confirm = 1;
    }
    if (ro->local_send.current || ro->remote_send.confirm) {
        self->remote_send.confirm = 0;
        self->local_send.current = 1;
    } else {
        self->remote_send.confirm = 1;
    }
    if (ro->remote_recv.confirm) self->local_recv.current = 1;
    if (ro->remote_send.confirm) self->local_send.current = 1;
    // The peer's local segment is our remote one, and only its current flag marks our remote side
    // as met. If the peer merely asks for confirmation of recv, our local recv becomes current but
    // our remote recv does not change.
    if (ro->local_recv.current) self->remote_recv.current = 1;
    if (ro->local_send.current) self->remote_send.current = 1;
    return 0;
}

int tmedia_qos_tline_set_ro(tmedia_qos_tline_t* self, const tmedia_qos_tline_t* ro) {
    if (!self || !ro) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Both lines are cast to the same struct below, so they must be of one variant. A mismatch
    // gives -2, apart from the -1 for null arguments.
    if (self->type != ro->type) {
        TSK_DEBUG_ERROR("Invalid type");
        return -2;
    }
    switch (self->type) {
    case tmedia_qos_stype_e2e:
        return tmedia_qos_tline_e2e_set_ro((tmedia_qos_tline_e2e_t*)self, (const tmedia_qos_tline_e2e_t*)ro);
    case tmedia_qos_stype_segmented:
        return tmedia_qos_tline_segmented_set_ro((tmedia_qos_tline_segmented_t*)self,
                                                 (const tmedia_qos_tline_segmented_t*)ro);
    default:
        TSK_DEBUG_ERROR("Invalid type");
        return -2;
    }
}

// Reads self without a null check, unlike the generic tmedia_qos_tline_canresume. A mandatory send
// that is current with an optional recv that is not gives true.
tsk_bool_t tmedia_qos_tline_e2e_canresume(const tmedia_qos_tline_e2e_t* self) {
    return !(cannot_resume(self->send, self->send_strength) ||
             cannot_resume(self->recv, self->recv_strength));
}

// All four flags count. If both local directions are current but a mandatory remote recv is not,
// the result is false. Like the end-to-end version, it needs a non-null self.
tsk_bool_t tmedia_qos_tline_segmented_canresume(const tmedia_qos_tline_segmented_t* self) {
    return !(cannot_resume(self->local_send, self->local_send_strength) ||
             cannot_resume(self->local_recv, self->local_recv_strength) ||
             cannot_resume(self->remote_send, self->remote_send_strength) ||
             cannot_resume(self->remote_recv, self->remote_recv_strength));
}

// Answers true when there is nothing to wait for: a null line, which is also logged as an error,
// or a type that is neither variant.
tsk_bool_t tmedia_qos_tline_canresume(const tmedia_qos_tline_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tsk_true;
    }
    switch (self->type) {
    case tmedia_qos_stype_e2e:
        return tmedia_qos_tline_e2e_canresume((const tmedia_qos_tline_e2e_t*)self);
    case tmedia_qos_stype_segmented:
        return tmedia_qos_tline_segmented_canresume((const tmedia_qos_tline_segmented_t*)self);
    default:
        return tsk_true;
    }
}
