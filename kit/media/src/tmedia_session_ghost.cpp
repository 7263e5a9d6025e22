#include "kit/media/tmedia_session_ghost.h"

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/sdp/tsdp_header_M.h"

namespace {

int ghost_noop(tmedia_session_t*) {
    return 0;
}

int tmedia_session_ghost_pause(tmedia_session_t*) {
    TSK_DEBUG_INFO("tmedia_session_ghost_stop");
    return 0;
}

int ghost_set_ro(tmedia_session_t*, const tsdp_header_M_t*) {
    return 0;
}

const tsdp_header_M_t* tmedia_session_ghost_get_lo(tmedia_session_t* self) {
    tmedia_session_ghost_t* ghost = TMEDIA_SESSION_GHOST(self);
    // Built once and then reused, so media, proto and first_format must be filled in before the
    // first call. Port 0 marks the stream as refused or stopped.
    if (!self->M.lo) {
        const char* proto = tsk_strnullORempty(ghost->proto) ? "RTP/AVP" : ghost->proto;
        if (!(self->M.lo = tsdp_header_M_create(ghost->media, 0, proto))) {
            TSK_DEBUG_ERROR("Failed to create lo");
            return nullptr;
        }
        // An m= line needs at least one format, so the remote's first one is repeated even though
        // it is not used.
        if (!tsk_strnullORempty(ghost->first_format)) tsdp_header_M_add_fmt(self->M.lo, ghost->first_format);
    }
    return self->M.lo;
}

void* ghost_ctor(void* self, va_list*) {
    tmedia_session_init(TMEDIA_SESSION(self), tmedia_none); // no codecs
    return self;
}

void* ghost_dtor(void* self) {
    tmedia_session_ghost_t* ghost = TMEDIA_SESSION_GHOST(self);
    tmedia_session_deinit(TMEDIA_SESSION(self));
    tsk_free((void**)&ghost->media);
    tsk_free((void**)&ghost->proto);
    tsk_free((void**)&ghost->first_format);
    return self;
}

const tsk_object_def_t kGhostDef = {sizeof(tmedia_session_ghost_t), ghost_ctor, ghost_dtor,
                                    tmedia_session_cmp};

const tmedia_session_plugin_def_t kGhostPlugin = {
    &kGhostDef,
    tmedia_ghost,
    "ghost",
    nullptr,    // set
    nullptr,    // get
    ghost_noop, // prepare
    ghost_noop, // unprepare
    ghost_noop, // start
    tmedia_session_ghost_pause,
    ghost_noop, // stop
    nullptr,    // send_dtmf
    tmedia_session_ghost_get_lo,
    ghost_set_ro,
};

} // namespace

const tmedia_session_plugin_def_t* tmedia_session_ghost_plugin_def_t = &kGhostPlugin;
