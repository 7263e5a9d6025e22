// The ghost session: stands for a remote media line that no local session serves, and answers it
// with a port-0 line.
#pragma once

#include "kit/media/tmedia_session.h"

typedef struct tmedia_session_ghost_s {
    TMEDIA_DECLARE_SESSION;
    char* media;
    // The rejected line's profile and first format, so that the port-0 answer line stays well-formed
    // SDP (RFC 3264 section 6 keeps at least one format); "RTP/AVP" and none when not given.
    char* proto;
    char* first_format;
} tmedia_session_ghost_t;
#define TMEDIA_SESSION_GHOST(self) ((tmedia_session_ghost_t*)(self))

extern const tmedia_session_plugin_def_t* tmedia_session_ghost_plugin_def_t;
