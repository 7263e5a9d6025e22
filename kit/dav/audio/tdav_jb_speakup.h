// The core of the SpeakUp adaptive playout buffer: a history of packet delays, a playout delay chosen
// by maximising an estimated voice quality score (MOS) over candidate delays, and growing, shrinking
// or interpolating while playing. Times are milliseconds. It keeps payloads as they are.
#pragma once

#include <cstdint>

#define JB_HISTORY_SIZE 500

enum { JB_TYPE_CONTROL = 1, JB_TYPE_VOICE = 2, JB_TYPE_SILENCE = 3 };
// jb_get results.
enum { JB_OK = 0, JB_EMPTY = 1, JB_NOFRAME = 2, JB_INTERP = 3, JB_NOJB = 4 };
// Codec kinds for the MOS estimate.
enum { JB_CODEC_OTHER = 1, JB_CODEC_G711 = 2, JB_CODEC_G723 = 3, JB_CODEC_G729 = 5, JB_CODEC_GSM = 8 };

typedef struct jb_frame {
    void* data; // owned
    int32_t ts;
    int32_t ms;
    int type;
    int codec;
    struct jb_frame* next;
    struct jb_frame* prev;
} jb_frame;

typedef struct jb_hist_element {
    int32_t delay;
    int32_t ts;
    int32_t ms;
    int codec;
} jb_hist_element;

typedef struct jb_settings {
    int32_t min_jb;                // 0: no clamp
    int32_t max_jb;                // 0: no clamp
    int32_t max_successive_interp; // 0: no limit
    int32_t extra_delay;
    int32_t wait_grow;
    int32_t wait_shrink;
    int32_t max_diff;
} jb_settings;

typedef struct jb_info {
    int32_t frames_received;
    int32_t frames_late;
    int32_t frames_ooo;
    int32_t frames_dropped;
    int32_t frames_dropped_twice;
    int32_t jitter;
    int32_t iqr;
    int32_t last_voice_ms;
    int16_t silence;
} jb_info;

typedef struct jb_buffer {
    jb_hist_element hist[JB_HISTORY_SIZE];
    int32_t hist_sorted_delay[JB_HISTORY_SIZE];
    int32_t hist_sorted_timestamp[JB_HISTORY_SIZE];
    int32_t hist_pointer; // voice frames recorded since the last reset
    int32_t last_adjustment;
    int32_t next_voice_time;
    int32_t cnt_successive_interp;
    int32_t silence_begin_ts;
    int32_t min;
    int32_t current;
    int32_t target;
    int32_t last_delay;
    jb_frame* voiceframes;   // circular, ordered by timestamp; the head is the earliest
    jb_frame* controlframes; // ordered by timestamp
    jb_settings settings;
    jb_info info;
} jb_buffer;

// Optional trace and error hooks (process-wide, none by default).
typedef void (*jb_output_function_t)(const char* fmt, ...);
void jb_setoutput(jb_output_function_t warn, jb_output_function_t err, jb_output_function_t dbg);

jb_buffer* jb_create();
void jb_reset(jb_buffer* jb);
void jb_reset_all(jb_buffer* jb);
void jb_destroy(jb_buffer* jb);
// Takes ownership of data.
void jb_put(jb_buffer* jb, void* data, int type, int32_t ms, int32_t ts, int32_t now, int codec);
// A JB_* result; with JB_OK *data is a frame's data, which the caller then owns.
int jb_get(jb_buffer* jb, void** data, int32_t now, int32_t interpl);
float jb_estimate_mos(float p, int32_t d, int codec);
