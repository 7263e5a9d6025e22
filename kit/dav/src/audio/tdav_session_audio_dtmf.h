// RFC 4733 telephone events of the audio session: one key press is a burst of packets scheduled on the
// kit's global timer manager, sent on the session's RTP stream; received events are read back.
#pragma once

#include "kit/dav/audio/tdav_session_audio.h"

// Schedules the packets of one key press. 0, -1 (no session), -2 (no RTP manager) or the timer's error.
int tdav_session_audio_dtmf_send(tdav_session_audio_t* self, uint8_t event);
// Cancels every pending packet (stop, unprepare: the RTP manager may go away).
void tdav_session_audio_dtmf_cancel(tdav_session_audio_t* self);
// Cancels them and releases the session's hold on the timer manager (destruction).
void tdav_session_audio_dtmf_cleanup(tdav_session_audio_t* self);
// Reads a received telephone-event payload and reports it to the session's receiver. 0, or -1 when the
// payload is shorter than 4 bytes.
int tdav_session_audio_dtmf_received(tdav_session_audio_t* self, const trtp_rtp_packet_t* packet);

// The 4-byte event payload: code, E bit and volume 7, duration big-endian.
void tdav_session_audio_dtmf_payload(uint8_t out[4], uint8_t event, tsk_bool_t is_end, uint16_t duration);
