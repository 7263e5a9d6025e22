// SDES keying of the A/V session base: the "a=crypto" lines we write, the remote ones we accept, and
// the SRTP contexts handed to the RTP manager.
#pragma once

#include "kit/dav/tdav_session_av.h"

// Which profiles a remote line may carry for the session's SRTP mode.
typedef enum tdav_profile_verdict_e {
    tdav_profile_plain,   // RTP/AVP(F) or tcp/proxy
    tdav_profile_secure,  // RTP/SAVP(F)
    tdav_profile_refused, // a profile we do not build
} tdav_profile_verdict_t;
tdav_profile_verdict_t tdav_session_av_profile_verdict(const char* proto);

// Reads the remote line's "a=crypto" lines: the first with a suite we support keys the inbound
// direction and fixes the tag and suite of ours. Returns whether one was accepted.
tsk_bool_t tdav_session_av_srtp_accept_remote(tdav_session_av_t* self, const struct tsdp_header_M_s* m);
// Adds our "a=crypto" line(s) to the local line: the answer to the accepted remote line, none when the
// remote line has none, or one line per supported suite when offering. 0 or -1.
int tdav_session_av_srtp_add_crypto(tdav_session_av_t* self, struct tsdp_header_M_s* m,
                                    tsk_bool_t has_remote);
// Installs (or clears, when SRTP is not negotiated) the contexts on the RTP manager. 0 or -1.
int tdav_session_av_srtp_install(tdav_session_av_t* self);
