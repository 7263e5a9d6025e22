// Small real plugins for the media framework tests: codec rows in the shape of the codec plugins and
// session plugins that negotiate like the audio, video and MSRP sessions (without any media I/O).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/media/tmedia_codec.h"
#include "kit/media/tmedia_session.h"

namespace media_test {

// Test codec rows (format, name, clock): PCMU 0, PCMA 8, G722 9, GSM 3, SPEEX 97 (8000), SPEEX 98
// (16000), OPUS 120 (48000), telephone-event 101, H264 BP 104, H264 MP 105, VP8 125, H263 34,
// H263-1998 103, MP4V-ES 121, MSRP "*".
extern const tmedia_codec_plugin_def_t* const pcmu;
extern const tmedia_codec_plugin_def_t* const pcma;
extern const tmedia_codec_plugin_def_t* const g722;
extern const tmedia_codec_plugin_def_t* const gsm;
extern const tmedia_codec_plugin_def_t* const speex_nb;
extern const tmedia_codec_plugin_def_t* const speex_wb;
extern const tmedia_codec_plugin_def_t* const opus;
extern const tmedia_codec_plugin_def_t* const dtmf;
extern const tmedia_codec_plugin_def_t* const h264_bp;
extern const tmedia_codec_plugin_def_t* const h264_mp;
extern const tmedia_codec_plugin_def_t* const vp8;
extern const tmedia_codec_plugin_def_t* const h263;
extern const tmedia_codec_plugin_def_t* const h263p;
extern const tmedia_codec_plugin_def_t* const mp4v;
extern const tmedia_codec_plugin_def_t* const msrp;

// A codec row of the given format whose object cannot be built / whose open fails.
extern const tmedia_codec_plugin_def_t* const broken_ctor;
extern const tmedia_codec_plugin_def_t* const failing_open;

// Every test codec row, in the order above (without the broken ones).
std::vector<const tmedia_codec_plugin_def_t*> all_codecs();

// Empties the codec registry, then registers the rows in order.
void register_codecs(const std::vector<const tmedia_codec_plugin_def_t*>& rows);
void clear_codec_registry();
std::vector<std::string> registered_formats();

// Session plugins: audio (2), video (4) and MSRP (0x18) sessions that answer and offer with their
// codec lists like the A/V sessions do, record what they are told, and can be made to fail.
extern const tmedia_session_plugin_def_t* const audio_session;
extern const tmedia_session_plugin_def_t* const video_session;
extern const tmedia_session_plugin_def_t* const msrp_session;

// What a test session records.
struct SessionLog {
    std::vector<std::string> calls;      // "prepare", "unprepare", "start", "stop", "set_ro", "get_lo", ...
    std::vector<std::string> set_params; // "key=value" of each set parameter received
    int prepare_result = 0;
    int start_result = 0;
    int stop_result = 0;
    int set_ro_result = 0; // forced result of set_remote_offer when non-zero
    std::string remote_ip;
    int dtmf_last = -1;
    int messages = 0;
    // Run by the session's stop, as a real session's stop waits for its threads.
    std::function<void(tmedia_session_t*)> on_stop;
};
// The record of a session created from one of the plugins above; null for any other session.
SessionLog* session_log(tmedia_session_t* session);
// Default results of sessions made afterwards, per media type (reset by register_sessions).
void set_default_results(tmedia_type_t type, int prepare_result, int start_result, int stop_result);

// Empties the session registry and registers ghost, audio, video, MSRP (start-up order).
void register_sessions();
void clear_session_registry();

} // namespace media_test
