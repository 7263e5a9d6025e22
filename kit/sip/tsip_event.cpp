/*
 * Builds the events that the stack hands to its callback, and reads them back through accessors
 * that return null for a null event. An event takes a reference on its session and shares its
 * message when there is one, while its stack pointer stays a plain one.
 */
#include "kit/sip/tsip_event.h"

#include "kit/sip/tsip_object_p.h"
#include "kit/sip/tsip_stack_p.h"

namespace {
// The public struct holds ss as a raw pointer, so this derived type gives back the reference taken
// at creation.
struct tsip_event_holder : tsip_event_t {
    ~tsip_event_holder() { tsk_object_unref(TSK_OBJECT(ss)); }
};
} // namespace

const tsk_object_def_t* tsip_event_def_t = &tsip_object_def<tsip_event_holder>::def;

const char* tsip_event_get_phrase(const tsip_event_t* self) {
    return self ? self->phrase.c_str() : nullptr;
}
const tsip_message_t* tsip_event_get_message(const tsip_event_t* self) {
    return self ? self->sipmessage.get() : nullptr;
}
struct tsip_ssession_s* tsip_event_get_ssession(const tsip_event_t* self) {
    return self ? self->ss : nullptr;
}

tsip_event_t* tsip_event_create_internal(tsip_stack_t* stack, tsip_ssession_t* ss, tsip_event_type_t type,
                                         int subtype, short code, const std::string& phrase,
                                         const tsip_message_t* message) {
    tsip_event_t* e = tsip_object_new<tsip_event_holder>();
    if (!e) return nullptr;
    e->stack = stack;
    e->ss = (tsip_ssession_t*)tsk_object_ref(TSK_OBJECT(ss));
    e->type = type;
    e->subtype = subtype;
    e->code = code;
    e->phrase = phrase;
    if (message) e->sipmessage = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(message));
    if (stack && type == tsip_event_stack) e->userdata = stack->userdata.load();
    return e;
}
