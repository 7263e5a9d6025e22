// The codec model: plugin definition rows, the common codec object (base, audio and video forms), the
// process-wide ordered codec registry, the base operations, and the SDP helpers (rtpmap, fmtp,
// imageattr, preferred video sizes).
#pragma once

#include "kit/base/tsk_list.h"
#include "kit/base/tsk_object.h"
#include "kit/media/tmedia_common.h"
#include "kit/media/tmedia_params.h"

struct tsdp_header_M_s;

// One bit per codec; the start-up codec table and the configuration's codec mask use the same bits.
typedef uint64_t tmedia_codec_id_t;
enum : uint64_t {
    tmedia_codec_id_none = 0x00000000,
    tmedia_codec_id_amr_nb_oa = 0x00000001,
    tmedia_codec_id_amr_nb_be = 0x00000002,
    tmedia_codec_id_gsm = 0x00000010,
    tmedia_codec_id_pcma = 0x00000020,
    tmedia_codec_id_pcmu = 0x00000040,
    tmedia_codec_id_speex_nb = 0x00000100,
    tmedia_codec_id_speex_wb = 0x00000200,
    tmedia_codec_id_speex_uwb = 0x00000400,
    tmedia_codec_id_opus = 0x00000800,
    tmedia_codec_id_opus16 = 0x00001000,
    tmedia_codec_id_g729ab = 0x00004000,
    tmedia_codec_id_g722 = 0x00008000,
    tmedia_codec_id_h261 = 0x00010000,
    tmedia_codec_id_h263 = 0x00020000,
    tmedia_codec_id_h263p = 0x00040000,
    tmedia_codec_id_h263pp = 0x00080000,
    tmedia_codec_id_h264_bp = 0x00100000,
    tmedia_codec_id_h264_mp = 0x00200000,
    tmedia_codec_id_theora = 0x01000000,
    tmedia_codec_id_mp4ves_es = 0x02000000,
    tmedia_codec_id_vp8 = 0x04000000,
};

#define TMEDIA_CODEC_MAX_PLUGINS 0xFF
#define TMEDIA_CODEC_FORMAT_MSRP "*"

struct tmedia_codec_s;

typedef struct tmedia_codec_plugin_def_s {
    const tsk_object_def_t* objdef; // comparator: tmedia_codec_cmp
    tmedia_type_t type;
    const char* name; // SDP encoding name
    const char* desc;
    const char* format; // payload type as text ("*" for MSRP)
    tsk_bool_t dyn;
    uint32_t rate; // RTP clock
    struct {
        int8_t channels;
        uint8_t ptime; // ms
    } audio;
    struct {
        unsigned width;
        unsigned height;
        unsigned fps;
    } video;
    int (*set)(struct tmedia_codec_s*, const tmedia_param_t*);
    int (*open)(struct tmedia_codec_s*);
    int (*close)(struct tmedia_codec_s*);
    // Write into *out_data (grown with tsk_realloc, capacity in *out_max_size); bytes written, 0 on failure.
    tsk_size_t (*encode)(struct tmedia_codec_s*, const void* in_data, tsk_size_t in_size, void** out_data,
                         tsk_size_t* out_max_size);
    tsk_size_t (*decode)(struct tmedia_codec_s*, const void* in_data, tsk_size_t in_size, void** out_data,
                         tsk_size_t* out_max_size, const tsk_object_t* proto_hdr);
    tsk_bool_t (*sdp_att_match)(const struct tmedia_codec_s*, const char* att_name, const char* att_value);
    char* (*sdp_att_get)(const struct tmedia_codec_s*, const char* att_name); // new text or null
} tmedia_codec_plugin_def_t;

typedef struct tmedia_codec_s {
    TSK_DECLARE_OBJECT;
    tmedia_type_t type;
    tmedia_codec_id_t id; // 0 after creation; nothing here assigns it
    tsk_bool_t opened;
    tsk_bool_t dyn;
    char* name;
    char* desc;
    char* format;
    tmedia_bandwidth_level_t bl;
    char* neg_format; // remote payload type agreed by matching; null until then
    struct {
        uint32_t sample_rate;
    } in, out; // decoding, encoding
    const tmedia_codec_plugin_def_t* plugin;
} tmedia_codec_t;
typedef tsk_list_t tmedia_codecs_L_t;

#define TMEDIA_DECLARE_CODEC tmedia_codec_t __codec__
#define TMEDIA_CODEC(self) ((tmedia_codec_t*)(self))
#define TMEDIA_CODEC_FORMAT(self)                                                                            \
    (TMEDIA_CODEC(self)->neg_format ? TMEDIA_CODEC(self)->neg_format : TMEDIA_CODEC(self)->format)

typedef struct tmedia_codec_audio_s {
    TMEDIA_DECLARE_CODEC;
    struct {
        int8_t channels;
        uint8_t timestamp_multiplier;
    } in, out;
} tmedia_codec_audio_t;
#define TMEDIA_DECLARE_CODEC_AUDIO tmedia_codec_audio_t __audio__
#define TMEDIA_CODEC_AUDIO(self) ((tmedia_codec_audio_t*)(self))

typedef enum tmedia_video_encode_result_type_e {
    tmedia_video_encode_result_type_none = 0x00,
    tmedia_video_encode_result_type_params = 0x01 << 0,
    tmedia_video_encode_result_type_intra = 0x01 << 1,
} tmedia_video_encode_result_type_t;

typedef struct tmedia_video_encode_result_xs {
    uint32_t type; // tmedia_video_encode_result_type_t bits
    const void* usr_data;
    struct {
        const void* ptr;
        tsk_size_t size;
    } buffer;
    uint32_t duration; // 90 kHz ticks
    tsk_bool_t last_chunck;
    const tsk_object_t* proto_hdr;
} tmedia_video_encode_result_xt;

typedef enum tmedia_video_decode_result_type_e {
    tmedia_video_decode_result_type_none = 0,
    tmedia_video_decode_result_type_error,
    tmedia_video_decode_result_type_idr,
    // A picture in the decode's output buffer (picture_size bytes) that is not the one decode returns: a
    // payload carrying several frames gives them all, in order, the last as decode's result.
    tmedia_video_decode_result_type_picture,
} tmedia_video_decode_result_type_t;

typedef struct tmedia_video_decode_result_xs {
    tmedia_video_decode_result_type_t type;
    const void* usr_data;
    const tsk_object_t* proto_hdr; // RTP header of the packet
    tsk_size_t picture_size;       // for a picture
} tmedia_video_decode_result_xt;

typedef int (*tmedia_codec_video_enc_cb_f)(const tmedia_video_encode_result_xt* result);
typedef int (*tmedia_codec_video_dec_cb_f)(const tmedia_video_decode_result_xt* result);

// What both sides of a video codec describe of their frames.
typedef struct tmedia_codec_video_frames_s {
    unsigned width;
    unsigned height;
    unsigned fps;
    unsigned max_br;
    unsigned max_mbps;
    tmedia_chroma_t chroma;
    tsk_bool_t flip;
    int rotation; // degrees clockwise: 0, 90, 180 or 270, as the producer and the converter count it
} tmedia_codec_video_frames_t;

typedef struct tmedia_codec_video_s {
    TMEDIA_DECLARE_CODEC;
    struct : tmedia_codec_video_frames_t {
        tsk_bool_t no_convert;
        void* ext_decoder; // external decoder hooks (video session and H.264 decoder)
        void* ext_decoder_ctx;
        unsigned queued_frames;
        tmedia_codec_video_dec_cb_f callback;
        tmedia_video_decode_result_xt result;
    } in; // decoded side
    struct : tmedia_codec_video_frames_t {
        tsk_bool_t follow_producer;
        tmedia_codec_video_enc_cb_f callback;
        tmedia_video_encode_result_xt result;
    } out; // encoded side
    tmedia_pref_video_size_t pref_size;
} tmedia_codec_video_t;
#define TMEDIA_DECLARE_CODEC_VIDEO tmedia_codec_video_t __video__
#define TMEDIA_CODEC_VIDEO(self) ((tmedia_codec_video_t*)(self))

// Registry (255 slots, slot order = local preference).
int tmedia_codec_plugin_register(const tmedia_codec_plugin_def_t* plugin);
int tmedia_codec_plugin_register_2(const tmedia_codec_plugin_def_t* plugin, int priority);
int tmedia_codec_plugin_unregister(const tmedia_codec_plugin_def_t* plugin);
tsk_bool_t tmedia_codec_plugin_is_registered(const tmedia_codec_plugin_def_t* plugin);
// The definition in a slot, null past the last one.
const tmedia_codec_plugin_def_t* tmedia_codec_plugin_at(tsk_size_t index);
tsk_size_t tmedia_codec_plugin_count();
// Copies up to max definitions, in slot order, as they are at one moment; returns how many. Walking
// the slots with tmedia_codec_plugin_at may mix two states of the registry when it changes meanwhile.
tsk_size_t tmedia_codec_plugin_copy(const tmedia_codec_plugin_def_t** out, tsk_size_t max);
// Runs update with the registry held, so that readers see it as it was before or after every change
// update makes, never in between.
void tmedia_codec_plugin_update(void (*update)(void* context), void* context);
tmedia_codec_t* tmedia_codec_create(const char* format);
// A codec of this definition, registered or not (as a copy of the registry gave it).
tmedia_codec_t* tmedia_codec_create_from_plugin(const tmedia_codec_plugin_def_t* plugin);

// Base operations.
int tmedia_codec_cmp(const tsk_object_t* codec1, const tsk_object_t* codec2);
int tmedia_codec_init(tmedia_codec_t* self, tmedia_type_t type, const char* name, const char* desc,
                      const char* format);
int tmedia_codec_open(tmedia_codec_t* self);
int tmedia_codec_close(tmedia_codec_t* self);
int tmedia_codec_set(tmedia_codec_t* self, const tmedia_param_t* param);
tsk_bool_t tmedia_codec_sdp_att_match(const tmedia_codec_t* self, const char* att_name,
                                      const char* att_value);
char* tmedia_codec_sdp_att_get(const tmedia_codec_t* self, const char* att_name);
char* tmedia_codec_get_rtpmap(const tmedia_codec_t* self);
int tmedia_codec_deinit(tmedia_codec_t* self);
int tmedia_codec_video_set_enc_callback(tmedia_codec_video_t* self, tmedia_codec_video_enc_cb_f callback,
                                        const void* usr_data);
int tmedia_codec_video_set_dec_callback(tmedia_codec_video_t* self, tmedia_codec_video_dec_cb_f callback,
                                        const void* usr_data);
uint8_t tmedia_codec_audio_get_timestamp_multiplier(tmedia_codec_id_t id, uint32_t sample_rate);

// Codec lists and SDP.
int tmedia_codec_to_sdp(const tmedia_codecs_L_t* codecs, struct tsdp_header_M_s* m);
tmedia_codec_t* tmedia_codec_find_by_format(tmedia_codecs_L_t* codecs, const char* format);
// "name[/rate[/channels]]"; *name is new text. 0 or -1.
int tmedia_parse_rtpmap(const char* rtpmap, char** name, int32_t* rate, int32_t* channels);
int tmedia_codec_parse_fmtp(const char* fmtp, unsigned* maxbr, unsigned* fps, unsigned* width,
                            unsigned* height);

// Preferred video sizes.
int tmedia_video_get_size(tmedia_pref_video_size_t pref_vs, unsigned* width, unsigned* height);
int tmedia_video_get_closest_cif_size(tmedia_pref_video_size_t pref_vs, tmedia_pref_video_size_t* cif_vs);
char* tmedia_get_video_fmtp(tmedia_pref_video_size_t pref_vs);
char* tmedia_get_video_imageattr(tmedia_pref_video_size_t pref_vs, unsigned in_width, unsigned in_height,
                                 unsigned out_width, unsigned out_height);
int tmedia_parse_video_fmtp(const char* fmtp, tmedia_pref_video_size_t pref_vs, unsigned* width,
                            unsigned* height, unsigned* fps);
int tmedia_parse_video_imageattr(const char* imageattr, tmedia_pref_video_size_t pref_vs, unsigned* in_width,
                                 unsigned* in_height, unsigned* out_width, unsigned* out_height);

// Text comparison used for formats and attribute names: first character exact, the rest ignoring case.
tsk_bool_t tmedia_str_equals_fcase(const char* s1, const char* s2);
